#pragma once

#include "ControlCollector.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <vector>

// Walks the engine's control tree once and turns every visible control into a host parameter whose id
// is its control path. Controls declared "hidden" get no parameter, only a binding. Its name says what it
// joins: an engine walked the way Faust-generated engines are (dsp/UI.h) and JUCE's
// AudioProcessorValueTreeState (APVTS), which owns the parameters.
class FaustAPVTSBuilder : public ControlCollector
{
public:
    struct Binding
    {
        juce::String paramId;
        float* zone = nullptr;
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::vector<Binding> bindings;
    std::vector<Binding> hiddenBindings;
    std::set<const float*> hiddenZones;

    void declare(float* zone, const char* key, const char* value) override;

private:
    void addControl(const Control& control) override;
};
