#include "FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// mavrisk-presets, which writes the factory presets as hosts read them, and the source files it reads.
namespace
{
std::map<juce::String, juce::MemoryBlock> writtenFiles(const juce::File& folder)
{
    juce::ChildProcess process;
    const juce::StringArray command{MAVRISK_PRESET_WRITER, folder.getFullPathName(), "https://example.org/p"};
    if (!process.start(command) || !process.waitForProcessToFinish(60000) || process.getExitCode() != 0)
        return {};
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
        file.loadFileAsData(files[file.getRelativePathFrom(folder)]);
    return files;
}
} // namespace

TEST(PresetWriter, TheSameSourcesGiveTheSameBytes)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::TemporaryFile first, second;
    const auto a = writtenFiles(first.getFile());
    const auto b = writtenFiles(second.getFile());
    const auto presets = factoryPresets();
    ASSERT_TRUE(std::holds_alternative<std::vector<FactoryPreset>>(presets));
    const auto count = std::get<std::vector<FactoryPreset>>(presets).size();
    // Per preset a .vstpreset and a Turtle file, and the LV2 bundle's manifest.
    EXPECT_EQ(a.size(), 2 * count + 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.count("Mavrisk.preset.lv2/manifest.ttl"), 1u);
    first.getFile().deleteRecursively();
    second.getFile().deleteRecursively();
}

TEST(PresetWriter, MalformedSourcesAreRefusedWithTheirLine)
{
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"1-8/Prob = 0.5\n", "x.preset: no name"},
        {"name = Ok\n1-8/Prob 0.5\n", "x.preset line 2: expected PATH = VALUE"},
        // The name becomes a file name and a quoted Turtle string.
        {"name = Break\" ; a <x> .\n", "x.preset line 1: a name is letters"},
        {"name = ../../up\n", "x.preset line 1: a name is letters"},
    };
    for (const auto& c : cases)
    {
        const auto parsed = FactoryPreset::parse(c.text, "x");
        ASSERT_TRUE(std::holds_alternative<juce::String>(parsed)) << c.text;
        EXPECT_TRUE(std::get<juce::String>(parsed).startsWith(c.reason)) << std::get<juce::String>(parsed);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto unknown =
        std::get<FactoryPreset>(FactoryPreset::parse("name = U\n1-8/Prb = 0.5\n", "u")).state();
    ASSERT_TRUE(std::holds_alternative<juce::String>(unknown));
    EXPECT_TRUE(std::get<juce::String>(unknown).contains("unknown parameter '1-8/Prb'"));
    const auto outside =
        std::get<FactoryPreset>(FactoryPreset::parse("name = O\nGlobal/Mix = 2\n", "o")).state();
    ASSERT_TRUE(std::holds_alternative<juce::String>(outside));
    EXPECT_TRUE(std::get<juce::String>(outside).contains("outside the range"));
}
