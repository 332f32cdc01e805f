#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The VST3 preset files hosts read, made from a state blob the plug-in saved (LV2 presets are port
// values: see Lv2Turtle.h).
namespace PresetFiles
{
// The VST3 class id of the plug-in's audio processor component, as a preset file spells it.
juce::String vst3ClassId(juce::uint32 manufacturerCode, juce::uint32 pluginCode);

// A Steinberg .vstpreset: header (magic, version, class id, offset of the chunk list), the component
// state chunk holding exactly `state`, the chunk list.
juce::MemoryBlock vstPreset(const juce::String& classId, const juce::MemoryBlock& state);

} // namespace PresetFiles
