#include "HostedPlugin.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>

// Hostile saved states restored through the built VST3's format wrapper, the path a DAW takes when it
// reopens a session: the component state a host stores. Each restore runs in a child process (this
// program, started again) on a small stack, so a crash fails the test instead of ending the run. (The LV2
// plug-in's state is its control ports' values: hostile ones are tested through lilv.)
namespace
{
std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

juce::MemoryBlock blobOf(const std::string& xml)
{
    const auto blob = StateBlob::wrap(xml);
    return {blob.data(), blob.size()};
}

// The host's saved VST3 session state with the plug-in's component state replaced by `component`.
juce::MemoryBlock vst3State(const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* element = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    if (element == nullptr)
        return {};
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    return state;
}

struct Restore
{
    const char* name;
    juce::MemoryBlock blob; // our state blob, as the wrapper hands it over
    float mix = -1.0f;      // what Mix must become, or -1: every parameter stays as it was
};

std::vector<Restore> hostileStates()
{
    // A fresh state with every value="0.0" written as value="nan": the restore must change nothing.
    auto processorState = juce::String(
        "<Mavrisk><PARAM id=\"/Mavrisk/1-1/Prob\" value=\"0.0\"/><PARAM id=\"/Mavrisk/1-1/Trig\" "
        "value=\"0.0\"/>"
        "<PARAM id=\"/Mavrisk/Global/BPM\" value=\"120.0\"/><PARAM id=\"/Mavrisk/Global/Mix\" value=\"1.0\"/>"
        "<PARAM id=\"/Mavrisk/Pad/Y\" value=\"0.0\"/><PARAM id=\"/Mavrisk/Global/Quantize\" "
        "value=\"0.0\"/></Mavrisk>");
    return {
        {"a state setting Mix, which must get through",
         blobOf("<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.25\"/></Mavrisk>"), 0.25f},
        {"attributes holding />", blobOf("<Mavrisk>" + repeated("<a x=\"/>\">", 200000))},
        {"closing tags in a comment",
         blobOf("<Mavrisk><!--" + repeated("</x>", 200000) + "-->" + repeated("<a>", 200000))},
        {"nan for every zero",
         blobOf(processorState.replace("value=\"0.0\"", "value=\"nan\"").toStdString())},
    };
}
} // namespace

// JUCE's ChildProcess reports a child killed by a signal as exit code 0, so the child also says so.
constexpr const char* survivedLine = "every parameter finite, in range and as expected";

// The child: loads the plug-in, restores case `index` through its wrapper, and exits
// 0 when every parameter is finite, in range and as expected (as it was, but for the case's Mix);
// 1 when one is not; 2 when it cannot try.
int restoreInChildProcess(const juce::String& formatName, int index)
{
    HostedPlugin plugin(formatName);
    if (!plugin.load())
    {
        std::fprintf(stderr, "%s\n", plugin.error.toRawUTF8());
        return 2;
    }
    auto& instance = *plugin.instance;
    const auto restore = hostileStates()[static_cast<size_t>(index)];

    std::vector<float> before;
    for (auto* p : instance.getParameters())
        before.push_back(p->getValue());

    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto state = vst3State(hostState, restore.blob);
    if (state.isEmpty())
        return 2;
    instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.prepareToPlay(48000.0, 256);
    instance.processBlock(buffer, midi);

    int i = 0;
    for (auto* p : instance.getParameters())
    {
        const float v = p->getValue();
        const float expected =
            p->getName(100) == "Mix" && restore.mix >= 0.0f ? restore.mix : before[static_cast<size_t>(i)];
        ++i;
        if (!(v >= 0.0f && v <= 1.0f) || v != expected)
        {
            std::fprintf(stderr, "%s is %g after the restore\n", p->getName(100).toRawUTF8(),
                         static_cast<double>(v));
            return 1;
        }
    }
    if (!std::isfinite(buffer.getMagnitude(0, 256)))
        return 1;
    std::printf("%s\n", survivedLine);
    return 0;
}

class HostedState : public ::testing::TestWithParam<const char*>
{
};

TEST_P(HostedState, HostileStatesChangeNothingAndNeverCrashTheHost)
{
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    const auto cases = hostileStates();
    for (int i = 0; i < static_cast<int>(cases.size()); ++i)
    {
        // A small stack: a restore that recurses with the document's depth overflows it at once.
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray{"/bin/sh", "-c", "ulimit -s 512 && exec \"$0\" \"$@\"",
                                                  self, "--restore-in-child", GetParam(), juce::String(i)},
                                juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE(child.waitForProcessToFinish(120000));
        EXPECT_EQ(child.getExitCode(), 0u) << cases[static_cast<size_t>(i)].name << ": " << output;
        EXPECT_TRUE(output.contains(survivedLine)) << cases[static_cast<size_t>(i)].name << ": " << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedState, ::testing::Values("VST3"));
