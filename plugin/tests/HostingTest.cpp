#include "HostParameters.h"
#include "HostedPlugin.h"
#include "PrivateTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

// Loads the built bundles the way a DAW does, through JUCE's hosting classes.
namespace
{
// The ids a host sees for our parameters, from their control paths: the VST3 a number hashed from the
// path, the LV2 (to JUCE) its control port's symbol.
juce::String expectedHostId(const juce::String& formatName, const juce::String& path)
{
    if (formatName == "VST3")
    {
        std::uint32_t h = 0;
        for (auto c : path)
            h = 31u * h + static_cast<std::uint32_t>(c);
        return juce::String(static_cast<int>(h & 0x7fffffffu));
    }
    return "sym:" + juce::String(hostParameterSymbol(path.toStdString()));
}

// The name hosts list: the label, with the lane in front for a lane's controls.
juce::String expectedName(const juce::String& path)
{
    const auto label = path.fromLastOccurrenceOf("/", false, false).replaceCharacter('_', ' ');
    const auto box = path.upToLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("/", false, false);
    return box.startsWith("1-") ? box.replaceCharacter('-', '/') + " " + label : label;
}

std::vector<juce::String> controlPaths()
{
    std::vector<juce::String> paths = {"/Mavrisk/Global/BPM",
                                       "/Mavrisk/Global/Stop",
                                       "/Mavrisk/Global/Fade",
                                       "/Mavrisk/Global/Stop_Mode",
                                       "/Mavrisk/Global/Quantize",
                                       "/Mavrisk/Global/Reverse_Prob",
                                       "/Mavrisk/Global/Mix",
                                       "/Mavrisk/Global/Rearrange_Prob",
                                       "/Mavrisk/Global/Granularity",
                                       "/Mavrisk/Global/Slow_Prob",
                                       "/Mavrisk/Global/Slow_Amount",
                                       "/Mavrisk/Global/Stop_Prob",
                                       "/Mavrisk/Global/Slow",
                                       "/Mavrisk/Pad/X",
                                       "/Mavrisk/Pad/Y",
                                       "/Mavrisk/Pad/Touch",
                                       "/Mavrisk/Pad/Hold"};
    for (const char* lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
    {
        paths.push_back(juce::String("/Mavrisk/") + lane + "/Prob");
        paths.push_back(juce::String("/Mavrisk/") + lane + "/Trig");
    }
    return paths;
}

class Hosting : public ::testing::TestWithParam<const char*>
{
protected:
    HostedPlugin plugin{GetParam()};
    std::unique_ptr<juce::AudioPluginFormat>& format = plugin.format;
    juce::String& bundle = plugin.bundle;
};
} // namespace

TEST_P(Hosting, LoadsWithItsBusesAndParametersAndProcesses)
{
    ASSERT_TRUE(juce::File(bundle).exists()) << bundle;
    const auto& description = plugin.description;
    ASSERT_NE(description, nullptr) << "no Mavrisk in " << bundle;
    EXPECT_EQ(description->manufacturerName, "Corvelle");
    EXPECT_FALSE(description->isInstrument);

    juce::String error;
    auto instance = format->createInstanceFromDescription(*description, 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(instance->getName(), "Mavrisk");

    // The binary loaded is the one just built, whatever is installed for the user (the other format's
    // binary, of the same name, may be loaded too: from the build tree as well).
    const auto built = std::filesystem::canonical(plugin.binary.toStdString());
    const auto loaded = mappedBinaries(built.filename().string());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), built.string()), loaded.end());
    for (const auto& file : loaded)
        EXPECT_TRUE(file.starts_with(std::filesystem::canonical(MAVRISK_BUILD_DIR).string() + "/")) << file;
    // JUCE lists an LV2's presets as its programs: none beside the host's own, and no "Default" (the VST3
    // program list, with one program, is no host program to JUCE: the processor test covers its name).
    if (format->getName() == "LV2")
        EXPECT_EQ(instance->getNumPrograms(), 0);

    const auto paths = controlPaths();
    const auto& parameters = instance->getParameters();
    // Ours; the VST3 adds its bypass, which it honours itself, and the tempo it follows, a hidden output
    // the host cannot automate (an LV2 host bypasses by itself, and the LV2's tempo is an output port).
    const bool vst3 = format->getName() == "VST3";
    ASSERT_EQ(parameters.size(), vst3 ? 37 : 35);
    EXPECT_EQ(std::count_if(parameters.begin(), parameters.end(),
                            [](auto* p) { return p->getName(100) == "Bypass"; }),
              vst3 ? 1 : 0);
    if (vst3)
    {
        auto* tempo = parameters.getLast();
        EXPECT_EQ(tempo->getName(100), "Host Tempo");
        EXPECT_FALSE(tempo->isAutomatable());
        // Lists show their entries and step through them, switches have two states.
        const auto find = [&](const juce::String& name)
        {
            return *std::find_if(parameters.begin(), parameters.end(),
                                 [&](auto* p) { return p->getName(100) == name; });
        };
        EXPECT_EQ(find("Granularity")->getNumSteps(), 5);
        EXPECT_TRUE(find("Granularity")->isDiscrete());
        EXPECT_EQ(find("Granularity")->getText(0.75f, 100), "16");
        EXPECT_EQ(find("Stop Mode")->getNumSteps(), 2);
        EXPECT_EQ(find("Stop Mode")->getText(1.0f, 100), "Brake");
        EXPECT_EQ(find("Quantize")->getNumSteps(), 2);
        EXPECT_EQ(find("Mix")->getText(0.3f, 100), "0.30");
    }
    std::map<juce::String, juce::String> namesById;
    for (auto* p : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            namesById[hosted->getParameterID()] = p->getName(100);
    for (const auto& path : paths)
    {
        const auto id = expectedHostId(format->getName(), path);
        ASSERT_EQ(namesById.count(id), 1u) << path << " as " << id;
        EXPECT_EQ(namesById[id], expectedName(path));
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(instance->setBusesLayout(stereo));
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    instance->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(ch, i, std::sin(0.01f * static_cast<float>(i + ch)));
    const juce::AudioBuffer<float> input(buffer);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(buffer.getSample(ch, i), input.getSample(ch, i), 1e-6f) << ch << ":" << i;
    // The host saves a session, the musician moves on, the host reloads it.
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    for (auto* p : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            byId[hosted->getParameterID()] = p;
    const std::vector<std::pair<juce::String, float>> session = {
        {"/Mavrisk/Global/Mix", 0.25f}, {"/Mavrisk/Global/BPM", 0.5f}, {"/Mavrisk/Global/Granularity", 0.25f},
        {"/Mavrisk/1-4D/Prob", 0.75f},  {"/Mavrisk/Pad/Hold", 1.0f},   {"/Mavrisk/Global/Quantize", 1.0f}};
    for (const auto& [path, normalised] : session)
        byId[expectedHostId(format->getName(), path)]->setValueNotifyingHost(normalised);
    instance->processBlock(buffer, midi);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);
    for (const auto& [path, normalised] : session)
        byId[expectedHostId(format->getName(), path)]->setValueNotifyingHost(normalised > 0.5f ? 0.0f : 1.0f);
    instance->processBlock(buffer, midi);
    instance->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    instance->processBlock(buffer, midi);
    for (const auto& [path, normalised] : session)
        EXPECT_NEAR(byId[expectedHostId(format->getName(), path)]->getValue(), normalised, 1e-5f) << path;

    instance->releaseResources();
}

// The strict validator's audio checks through the format wrapper: common rates and block sizes, noise
// in, every parameter automated every 32 samples; no NaN, Inf or subnormal comes out.
TEST_P(Hosting, SurvivesAutomationAtCommonRatesAndBlockSizes)
{
    const auto& description = plugin.description;
    ASSERT_NE(description, nullptr);
    juce::String error;
    auto instance = format->createInstanceFromDescription(*description, 48000.0, 1024, error);
    ASSERT_NE(instance, nullptr) << error;
    juce::Random random(31);
    juce::MidiBuffer midi;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int blockSize : {64, 256, 1024})
        {
            instance->prepareToPlay(rate, blockSize);
            juce::AudioBuffer<float> buffer(2, blockSize);
            for (int done = 0; done < static_cast<int>(rate) / 4; done += blockSize)
            {
                for (int offset = 0; offset < blockSize; offset += 32)
                {
                    for (auto* p : instance->getParameters())
                        if (p->getName(100) != "Bypass" && p->isAutomatable())
                            p->setValueNotifyingHost(random.nextFloat());
                    juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, offset, 32);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 32; ++i)
                            part.setSample(ch, i, random.nextFloat() - 0.5f);
                    instance->processBlock(part, midi);
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float v = buffer.getSample(ch, i);
                        ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, " << blockSize;
                        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rate << " Hz, " << blockSize;
                    }
            }
        }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Bundles, Hosting, ::testing::Values("VST3", "LV2"));

// A musician's home folder holds an installed copy of the plug-in (an older build, or this one with its
// presets): the hosting tests still load the one just built.
TEST(PrivateEnvironment, LoadsTheBuiltBundlesWhateverTheHomeFolderHolds)
{
    namespace fs = std::filesystem;
    juce::TemporaryFile decoyHome;
    const fs::path home = decoyHome.getFile().getFullPathName().toStdString();
    const fs::path vst3Bundle = fs::path(MAVRISK_VST3_BINARY_DIR).parent_path().parent_path();
    fs::create_directories(home / ".lv2");
    fs::create_directories(home / ".vst3");
    fs::copy(MAVRISK_LV2_BUNDLE, home / ".lv2" / "Mavrisk.lv2", fs::copy_options::recursive);
    fs::copy(fs::path(MAVRISK_PRESETS_DIR) / "Mavrisk.preset.lv2", home / ".lv2" / "Mavrisk.preset.lv2",
             fs::copy_options::recursive);
    fs::copy(vst3Bundle, home / ".vst3" / "Mavrisk.vst3", fs::copy_options::recursive);

    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray{"env", "HOME=" + juce::String(home.string()), self,
                                              "--gtest_filter=Bundles/Hosting.LoadsWith*"},
                            juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE(child.waitForProcessToFinish(120000));
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests.")) << output;
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    decoyHome.getFile().deleteRecursively();
}

// One process may host many plug-ins: each binary exports its entry points and nothing of ours, so no
// class of ours can bind to another plug-in's code of the same name.
TEST(Exports, EachBinaryExportsItsEntryPointsAndNothingElse)
{
    struct Case
    {
        juce::String binary;
        std::set<juce::String> entryPoints;
    };
    const Case cases[] = {
        {MAVRISK_VST3_BINARY_DIR "/Mavrisk.so", {"GetPluginFactory", "ModuleEntry", "ModuleExit"}},
        {MAVRISK_LV2_BUNDLE "/Mavrisk.so", {"lv2_descriptor"}},
        {MAVRISK_LV2_BUNDLE "/MavriskUI.so", {"lv2ui_descriptor"}},
        {MAVRISK_STANDALONE, {}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(juce::File(c.binary).existsAsFile()) << c.binary;
        juce::ChildProcess nm;
        ASSERT_TRUE(
            nm.start(juce::StringArray{"nm", "--dynamic", "--defined-only", "--format=posix", c.binary}));
        const auto listing = nm.readAllProcessOutput();
        ASSERT_EQ(nm.getExitCode(), 0u) << listing;
        std::set<juce::String> exported;
        for (const auto& line : juce::StringArray::fromLines(listing))
        {
            const auto name = line.upToFirstOccurrenceOf(" ", false, false);
            // A program's copies of the C++ runtime's own objects carry that library's version, and the
            // linker marks the ends of a program's data with symbols of its own.
            const bool linkers = name == "__bss_start" || name == "_edata" || name == "_end";
            if (name.isNotEmpty() && !name.contains("@") && !linkers)
                exported.insert(name);
        }
        EXPECT_EQ(exported, c.entryPoints) << c.binary << ":\n" << listing;
    }
}

int main(int argc, char** argv)
{

    // Children of this program run in its private environment already.
    const bool child = argc > 1 && std::string_view(argv[1]).ends_with("-in-child");
    std::optional<PrivateTestEnvironment> environment;
    if (!child)
        environment.emplace(std::vector<std::filesystem::path>{
            MAVRISK_LV2_BUNDLE, std::filesystem::path(MAVRISK_PRESETS_DIR) / "Mavrisk.preset.lv2"});

    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 4 && juce::String(argv[1]) == "--restore-in-child")
        return restoreInChildProcess(argv[2], juce::String(argv[3]).getIntValue());
    if (argc == 3 && juce::String(argv[1]) == "--open-editor-in-child")
        return openEditorInChildProcess(argv[2]);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
