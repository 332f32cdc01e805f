#pragma once

#include "FaustAPVTSBuilder.h"
#include "MavriskDSP.h"
#include "PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

// The object the host talks to: owns the engine, turns its control tree into host parameters, and feeds
// the engine's zones from the parameters and the host transport once per block.
class MavriskAudioProcessor : public juce::AudioProcessor
{
public:
    MavriskAudioProcessor();
    ~MavriskAudioProcessor() override = default;

    const juce::String getName() const override { return "Mavrisk"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The single program needs a name: hosts and validators list it, and an empty one fails them.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The tempo the engine follows: the host's while it reports one, else the BPM parameter's. The
    // editor shows it.
    std::atomic<float> hostTempo{120.0f};

private:
    friend class ProcessorTestAccess;

    juce::AudioProcessorValueTreeState::ParameterLayout buildParameters();

    MavriskDSP dspEngine;
    std::vector<FaustAPVTSBuilder::Binding> bindings;
    float* bpmZone = nullptr;
    float* beatPhaseZone = nullptr;
    float* playingZone = nullptr;
    juce::AudioProcessorValueTreeState apvts;
    juce::AudioBuffer<float> scratchBuffer;
    // The last restored state's shape, which the next save keeps (state calls only, never audio).
    std::mutex shapeLock;
    PluginState::Shape restoredShape;

    // The atomic value of each binding's parameter, in the order of `bindings`; resolved once here so
    // the audio callback never looks anything up.
    std::vector<std::atomic<float>*> boundValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MavriskAudioProcessor)
};
