/*
 * Turns the preset sources built into the program into FactoryPreset values, and each of those
 * into saved plug-in state. factoryPresets reads every embedded resource, and parse splits each
 * one into a name and path/value settings. Later, state applies those settings to a fresh
 * processor and returns what it saves. Each stage stops at the first problem and returns its
 * reason, prefixed with the preset's slug.
 */
#include "FactoryPresets.h"

#include "FactoryPresetData.h"
#include "ParameterDirectory.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <memory>

std::variant<FactoryPreset, juce::String> FactoryPreset::parse(const juce::String& text,
                                                               const juce::String& slug)
{
    FactoryPreset preset;
    preset.slug = slug;
    juce::StringArray lines;
    lines.addLines(text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;
        // Line numbers count from 1 and include blank and comment lines, so they match the file as
        // written.
        const auto where = slug + ".preset line " + juce::String(i + 1) + ": ";
        if (!line.containsChar('='))
            return where + "expected PATH = VALUE or name = NAME";
        // The line is split at the first '=', so a value may itself contain '='. A repeated name
        // line keeps the last name.
        const auto key = line.upToFirstOccurrenceOf("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf("=", false, false).trim();
        if (key == "name")
        {
            // The name becomes a file name and a Turtle string: plain printable text only.
            if (value.isEmpty() || !value.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                       "0123456789 -'()&,.+"))
                return where + "a name is letters, digits, spaces and -'()&,.+";
            preset.name = value;
        }
        else
        {
            // Settings keep file order and are not checked here, so a path given twice ends with
            // its later value in state().
            preset.settings.push_back({key, value});
        }
    }
    if (preset.name.isEmpty())
        return slug + ".preset: no name";
    return preset;
}

std::variant<juce::MemoryBlock, juce::String> FactoryPreset::state() const
{
    // Every parameter the preset leaves out keeps this fresh processor's default.
    const auto processor = std::make_unique<MavriskAudioProcessor>(); // megabytes of rings: on the heap
    const ParameterDirectory directory(*processor);
    for (const auto& setting : settings)
    {
        const auto found = directory.find(setting.path);
        if (const auto* error = std::get_if<juce::String>(&found))
            return slug + ".preset: " + *error;
        auto* parameter = std::get<juce::RangedAudioParameter*>(found);
        const auto value = ParameterDirectory::normalisedValue(*parameter, setting.valueText);
        if (const auto* error = std::get_if<juce::String>(&value))
            return slug + ".preset: " + setting.path + ": " + *error;
        // setValueNotifyingHost takes the 0-to-1 value that normalisedValue produced.
        parameter->setValueNotifyingHost(std::get<float>(value));
    }
    juce::MemoryBlock blob;
    processor->getStateInformation(blob);
    return blob;
}

std::variant<std::vector<FactoryPreset>, juce::String> factoryPresets()
{
    std::vector<FactoryPreset> presets;
    for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
    {
        const auto* resource = FactoryPresetData::namedResourceList[i];
        int size = 0;
        const auto* data = FactoryPresetData::getNamedResource(resource, size);
        const auto file = juce::String(FactoryPresetData::getNamedResourceOriginalFilename(resource));
        auto parsed = FactoryPreset::parse(juce::String::fromUTF8(data, size),
                                           file.upToLastOccurrenceOf(".preset", false, false));
        if (auto* error = std::get_if<juce::String>(&parsed))
            return *error;
        presets.push_back(std::move(std::get<FactoryPreset>(parsed)));
    }
    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return presets;
}
