#pragma once

// The parameter bridge over a JUCE processor's parameters: page changes become host parameter changes
// (each a gesture of its own), and the processor's values and host tempo reach the page (BridgeCore has
// the rules). It talks to the web view and the trace log only through two sinks, so it runs without a
// display.

#include "BridgeCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace mavrisk
{
class ParameterBridge
{
public:
    using ScriptSink = std::function<void(const juce::String&)>; // evaluates one expression in the page
    using TraceSink = std::function<void(const juce::String&)>;  // writes one trace line
    using TempoSource = std::function<float()>;                  // the processor's hostTempo

    // A missing sink means no web view (nothing pushed, nothing traced) or no trace log.
    ParameterBridge(juce::AudioProcessor& processor, TempoSource tempo, ScriptSink script, TraceSink trace);

    // An event the page sent (BridgeCore::pageEvent).
    void pageEvent(const PageEvent& event) { core.pageEvent(event); }
    void uiReady() { core.uiReady(); }
    void poll() { core.poll(); }

    static juce::String formatFixed(double value, int decimals)
    {
        return BridgeCore::formatFixed(value, decimals);
    }
    static int granularityIndexFor(double pageValue) { return BridgeCore::granularityIndexFor(pageValue); }

private:
    class ProcessorParameters final : public BridgeParameters
    {
    public:
        ProcessorParameters(juce::AudioProcessor& processor, TempoSource tempo);
        std::size_t size() const override { return parameters.size(); }
        std::string path(std::size_t index) const override;
        float value(std::size_t index) const override;
        float set(std::size_t index, float x) override;
        void beginGesture(std::size_t index) override { parameters[index]->beginChangeGesture(); }
        void endGesture(std::size_t index) override { parameters[index]->endChangeGesture(); }
        float hostTempo() const override { return tempo(); }

    private:
        std::vector<juce::RangedAudioParameter*> parameters;
        TempoSource tempo;
    };

    ProcessorParameters parameters;
    BridgeCore core;
};
} // namespace mavrisk
