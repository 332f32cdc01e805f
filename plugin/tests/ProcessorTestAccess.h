#pragma once

#include "ControlCollector.h"
#include "ControlPath.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

// Reaches into a processor for what only tests need: its engine's zones and its parameters by id.
class ProcessorTestAccess
{
public:
    explicit ProcessorTestAccess(MavriskAudioProcessor& p) : processor(&p)
    {
        struct Collector : ControlCollector
        {
            std::map<juce::String, float*>* target = nullptr;
            void addControl(const Control& control) override
            {
                (*target)[juce::String(controlPath(boxes, control.label))] = control.zone;
            }
        } collector;
        collector.target = &zones;
        processor->dspEngine.buildUserInterface(&collector);
    }

    float zone(const juce::String& path) const { return *zones.at(path); }
    int engineSampleRate() const { return processor->dspEngine.getSampleRate(); }
    int scratchCapacity() const { return processor->scratchBuffer.getNumSamples(); }

    juce::RangedAudioParameter& parameter(const juce::String& path) const
    {
        return *processor->apvts.getParameter(path);
    }

    // The value in the parameter's own units that the audio callback copies into its zone.
    float rawValue(const juce::String& path) const
    {
        return processor->apvts.getRawParameterValue(path)->load();
    }

private:
    MavriskAudioProcessor* processor;
    std::map<juce::String, float*> zones;
};

// A play head that reports whatever the test sets, or nothing.
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (position.has_value())
            return *position;
        return {};
    }
};
