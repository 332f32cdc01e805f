#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>
#include <vector>

// A factory preset as its source file in presets/ states it: a name and parameter values in the
// parameters' own units; every parameter it does not name keeps its default.
//   # comment
//   name = Sixteenth Stutter
//   1-16/Prob = 0.25
struct FactoryPreset
{
    juce::String name;
    juce::String slug; // the source file's name without ".preset": names the installed files
    std::vector<ParameterSetting> settings;

    // On failure the reason, with the line it was found on.
    static std::variant<FactoryPreset, juce::String> parse(const juce::String& text,
                                                           const juce::String& slug);

    // The state a fresh plug-in saves once the preset's values are set; on failure the reason (an
    // unknown path, a value outside its range).
    std::variant<juce::MemoryBlock, juce::String> state() const;
};

// The presets built into this program, ordered by name; on failure the first malformed one's reason.
std::variant<std::vector<FactoryPreset>, juce::String> factoryPresets();
