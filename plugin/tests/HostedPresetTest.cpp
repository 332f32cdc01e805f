#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <map>

// The factory presets loaded the way hosts load them: each .vstpreset through Steinberg's preset reader
// (which checks the class id) into the VST3 wrapper, each LV2 preset's state through the LV2 wrapper.
// Afterwards the plug-in saves exactly what the preset's source names, and its defaults elsewhere.
namespace
{
using Values = std::map<juce::String, double>;

struct PresetSource
{
    juce::String name;
    juce::String slug;
    std::map<juce::String, double> values; // by full control path
};

std::vector<PresetSource> presetSources()
{
    std::vector<PresetSource> presets;
    for (const auto& file :
         juce::File(MAVRISK_PRESET_SOURCE_DIR).findChildFiles(juce::File::findFiles, false, "*.preset"))
    {
        PresetSource preset{{}, file.getFileNameWithoutExtension(), {}};
        juce::StringArray lines;
        file.readLines(lines);
        for (const auto& line : lines)
        {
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
Values savedValues(const juce::String& formatName, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock blob;
    if (formatName == "VST3")
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                                static_cast<int>(hostState.getSize()));
        if (auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr)
            blob.fromBase64Encoding(component->getAllSubText());
    }
    else
    {
        blob.fromBase64Encoding(lv2StateString(hostState.toString()));
    }
    Values values;
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize())))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}

juce::String presetStateString(const juce::String& slug)
{
    return lv2StateString(juce::File(MAVRISK_PRESETS_DIR)
                              .getChildFile("Mavrisk.preset.lv2")
                              .getChildFile(slug + ".ttl")
                              .loadFileAsString());
}

bool loadVstPreset(juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Loader : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock* file = nullptr;
        bool loaded = false;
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
    const juce::String formatName = GetParam();
    HostedPlugin plugin(formatName);
    ASSERT_TRUE(plugin.load()) << plugin.error;
    auto& instance = *plugin.instance;
    juce::MemoryBlock freshState;
    instance.getStateInformation(freshState);
    const auto defaults = savedValues(formatName, freshState);
    ASSERT_EQ(defaults.size(), 35u);

    const auto presets = presetSources();
    ASSERT_GE(presets.size(), 12u);
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name.toStdString());
        if (formatName == "VST3")
        {
            juce::MemoryBlock file;
            ASSERT_TRUE(juce::File(MAVRISK_PRESETS_DIR)
                            .getChildFile("vst3")
                            .getChildFile(preset.name + ".vstpreset")
                            .loadFileAsData(file));
            ASSERT_TRUE(loadVstPreset(instance, file));
        }
        else
        {
            const auto state = lv2State(freshState.toString(), presetStateString(preset.slug));
            ASSERT_TRUE(state.isNotEmpty());
            instance.setStateInformation(state.toRawUTF8(), static_cast<int>(state.getNumBytesAsUTF8()));
        }

        juce::MemoryBlock hostState;
        instance.getStateInformation(hostState);
        auto expected = defaults;
        for (const auto& [path, value] : preset.values)
        {
            ASSERT_EQ(expected.count(path), 1u) << path;
            expected[path] = value;
        }
        const auto saved = savedValues(formatName, hostState);
        ASSERT_EQ(saved.size(), expected.size());
        for (const auto& [path, value] : expected)
            EXPECT_NEAR(saved.at(path), value, 1e-6) << path;
        EXPECT_NE(saved, defaults); // a preset that sets nothing is no preset
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedPresets, ::testing::Values("VST3", "LV2"));
