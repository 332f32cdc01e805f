/*
 * Compares every factory preset's source file with what the VST3 instance saves after loading the
 * matching .vstpreset. presetSources parses the key=value sources into control paths,
 * loadVstPreset hands a preset file to the wrapper's VST3 client, and savedValues digs the
 * plug-in's PARAM values out of the host's saved state. The expected values are the fresh
 * instance's defaults overlaid with the source's values.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <map>

// The factory presets loaded the way hosts load them: each .vstpreset through Steinberg's preset reader
// (which checks the class id) into the VST3 wrapper. Afterwards the plug-in saves exactly what the
// preset's source names, and its defaults elsewhere. (The LV2 presets, port values, are tested through
// lilv.)
namespace
{
using Values = std::map<juce::String, double>;

struct PresetSource
{
    juce::String name;
    std::map<juce::String, double> values; // by full control path
};

std::vector<PresetSource> presetSources()
{
    std::vector<PresetSource> presets;
    for (const auto& file :
         juce::File(MAVRISK_PRESET_SOURCE_DIR).findChildFiles(juce::File::findFiles, false, "*.preset"))
    {
        PresetSource preset;
        juce::StringArray lines;
        file.readLines(lines);
        for (const auto& line : lines)
        {
            // Blank lines and lines starting with # are skipped; the name key names the .vstpreset
            // file, and every other key is a path below /Mavrisk/.
            if (line.trim().isEmpty() || line.trim().startsWithChar('#'))
                continue;
            const auto key = line.upToFirstOccurrenceOf("=", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf("=", false, false).trim();
            if (key == "name")
                preset.name = value;
            else
                preset.values["/Mavrisk/" + key] = value.getDoubleValue();
        }
        presets.push_back(preset);
    }
    return presets;
}

// The plug-in's own saved values inside what the host saved, by control path.
Values savedValues(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock blob;
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    // The host state is the wrapper's XML whose IComponent element holds the plug-in's own state
    // in base64; when that element is missing the blob stays empty, no XML parses and the map
    // comes back empty.
    if (auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr)
        blob.fromBase64Encoding(component->getAllSubText());
    Values values;
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize())))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}

bool loadVstPreset(juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Loader : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock* file = nullptr;
        bool loaded = false;
        // Called by getExtensions only for a VST3 instance, so for any other format loaded stays
        // false.
        void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(*file); }
    } loader;
    loader.file = &file;
    instance.getExtensions(loader);
    return loader.loaded;
}

class HostedPresets : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(HostedPresets, EveryPresetLoadsAndSetsExactlyItsValues)
{
    HostedPlugin plugin(GetParam());
    ASSERT_TRUE(plugin.load()) << plugin.error;
    auto& instance = *plugin.instance;
    juce::MemoryBlock freshState;
    instance.getStateInformation(freshState);
    const auto defaults = savedValues(freshState);
    ASSERT_EQ(defaults.size(), 35u);

    const auto presets = presetSources();
    ASSERT_GE(presets.size(), 12u);
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name.toStdString());
        juce::MemoryBlock file;
        ASSERT_TRUE(juce::File(MAVRISK_PRESETS_DIR)
                        .getChildFile("vst3")
                        .getChildFile(preset.name + ".vstpreset")
                        .loadFileAsData(file));
        ASSERT_TRUE(loadVstPreset(instance, file));

        juce::MemoryBlock hostState;
        instance.getStateInformation(hostState);
        // The instance is reused across presets, so building from the defaults also requires each
        // preset to reset what it does not name rather than keep the previous preset's value.
        auto expected = defaults;
        for (const auto& [path, value] : preset.values)
        {
            // A source path the plug-in does not save fails here instead of adding a new entry.
            ASSERT_EQ(expected.count(path), 1u) << path;
            expected[path] = value;
        }
        const auto saved = savedValues(hostState);
        // Equal sizes plus the per-path checks mean nothing is saved beyond the 35 default paths.
        ASSERT_EQ(saved.size(), expected.size());
        for (const auto& [path, value] : expected)
            EXPECT_NEAR(saved.at(path), value, 1e-6) << path;
        EXPECT_NE(saved, defaults); // a preset that sets nothing is no preset
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedPresets, ::testing::Values("VST3"));
