#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The preset files hosts read, made from a state blob the plug-in saved.
namespace PresetFiles
{
// The VST3 class id of the plug-in's audio processor component, as a preset file spells it.
juce::String vst3ClassId(juce::uint32 manufacturerCode, juce::uint32 pluginCode);

// A Steinberg .vstpreset: header (magic, version, class id, offset of the chunk list), the component
// state chunk holding exactly `state`, the chunk list.
juce::MemoryBlock vstPreset(const juce::String& classId, const juce::MemoryBlock& state);

// The URI of a preset in the LV2 preset bundle.
juce::String lv2PresetUri(const juce::String& pluginUri, const juce::String& slug);

// The LV2 preset description: its label and the state in the form the LV2 wrapper saves it.
juce::String lv2PresetTurtle(const juce::String& pluginUri, const juce::String& slug,
                             const juce::String& name, const juce::MemoryBlock& state);

// The bundle's manifest, naming every preset and the file that describes it.
struct Lv2ManifestEntry
{
    juce::String slug;
    juce::String name;
};
juce::String lv2Manifest(const juce::String& pluginUri, const std::vector<Lv2ManifestEntry>& presets);
} // namespace PresetFiles
