#pragma once

#include "PathBuilder.h"
#include "UI.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <vector>

// Walks the engine's control tree once and turns every visible control into a host parameter whose id
// is its control path. Controls declared "hidden" get no parameter, only a binding.
class FaustAPVTSBuilder : public UI, public PathBuilder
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

    void openTabBox(const char* label) override { pushLabel(label); }
    void openHorizontalBox(const char* label) override { pushLabel(label); }
    void openVerticalBox(const char* label) override { pushLabel(label); }
    void closeBox() override { popLabel(); }

    void addButton(const char* label, float* zone) override { addBool(label, zone); }
    void addCheckButton(const char* label, float* zone) override { addBool(label, zone); }
    void addVerticalSlider(const char* label, float* zone, float init, float min, float max,
                           float step) override
    {
        addFloat(label, zone, init, min, max, step);
    }
    void addHorizontalSlider(const char* label, float* zone, float init, float min, float max,
                             float step) override
    {
        addFloat(label, zone, init, min, max, step);
    }
    void addNumEntry(const char* label, float* zone, float init, float min, float max, float step) override
    {
        addFloat(label, zone, init, min, max, step);
    }

    void addHorizontalBargraph(const char*, float*, float, float) override {}
    void addVerticalBargraph(const char*, float*, float, float) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}

    void declare(float* zone, const char* key, const char* value) override;

private:
    void addBool(const char* label, float* zone);
    void addFloat(const char* label, float* zone, float init, float min, float max, float step);
    juce::String makeId(const char* label) const;
};
