#pragma once

// Keeps the editor page and the host parameters in step both ways: page changes ("uiParamChange")
// become host parameter changes, a full sync answers "uiReady", and a poll pushes host-side changes
// and the host tempo into the page as window.setParam(path, value) expressions. It talks to the web
// view and the trace log only through two sinks, so it runs without a display.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace mavrisk
{
class ParameterBridge
{
public:
    using ScriptSink = std::function<void(const juce::String&)>; // evaluates one expression in the page
    using TraceSink = std::function<void(const juce::String&)>;  // writes one trace line
    using TempoSource = std::function<float()>;                  // the processor's hostTempo

    static constexpr const char* tempoPath = "/Mavrisk/Global/BPM";
    static constexpr const char* granularityPath = "/Mavrisk/Global/Granularity";
    static constexpr int granularityIndexToMusical[5] = {2, 4, 8, 16, 32};

    // A missing sink means no web view (nothing pushed, nothing traced) or no trace log.
    ParameterBridge(juce::AudioProcessor& processor, TempoSource tempo, ScriptSink script, TraceSink trace);

    void uiParamChange(const juce::var& payload);
    void uiReady();
    void poll();
    void pushParamToUI(const juce::String& path, float value);

    // Fixed-point with exactly `decimals` digits and '.' whatever the locale.
    static juce::String formatFixed(double value, int decimals);
    // A page value of Granularity (2 … 32) as the parameter's index 0 … 4; ties go to the smaller option.
    static int granularityIndexFor(double pageValue);

private:
    float pageValueOf(const juce::String& path, juce::RangedAudioParameter& parameter) const;

    juce::HashMap<juce::String, juce::RangedAudioParameter*> paramsByPath;
    juce::HashMap<juce::String, float> lastSentValues;
    float lastSentBpm = -1.0f;
    bool uiIsReady = false;

    TempoSource hostTempo;
    ScriptSink evaluate;
    TraceSink trace;
};
} // namespace mavrisk
