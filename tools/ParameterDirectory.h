#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

// The processor's parameters by control path, as a command line names them.
class ParameterDirectory
{
public:
    explicit ParameterDirectory(juce::AudioProcessor& processor);

    // A full path ("/Mavrisk/1-8/Trig") or the part after "/Mavrisk/" ("1-8/Trig"); on failure the
    // one-line reason, with the closest path.
    std::variant<juce::RangedAudioParameter*, juce::String> find(const juce::String& path) const;

    // The normalised value of a number in the parameter's own units; on failure the reason (not a
    // number, or outside the parameter's range, which names the range).
    static std::variant<float, juce::String> normalisedValue(const juce::RangedAudioParameter& p,
                                                             const juce::String& text);

    // One line per parameter: path, name, range, step, default.
    juce::String listing() const;

private:
    juce::Array<juce::RangedAudioParameter*> parameters;
};
