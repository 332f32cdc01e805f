#include "ParameterBridge.h"

#include <charconv>
#include <cmath>

namespace mavrisk
{
ParameterBridge::ParameterBridge(juce::AudioProcessor& processor, TempoSource tempo, ScriptSink script,
                                 TraceSink traceSink)
    : hostTempo(std::move(tempo)), evaluate(std::move(script)), trace(std::move(traceSink))
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            paramsByPath.set(ranged->getParameterID(), ranged);
}

juce::String ParameterBridge::formatFixed(double value, int decimals)
{
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? juce::String(text, static_cast<size_t>(result.ptr - text))
                                    : juce::String("0");
}

int ParameterBridge::granularityIndexFor(double pageValue)
{
    // NaN cannot come from the page's JSON; treat it like a missing value (0).
    const double k = std::round(std::isnan(pageValue) ? 0.0 : std::clamp(pageValue, -1.0e9, 1.0e9));
    int best = 0;
    for (int i = 1; i < 5; ++i)
        if (std::abs(granularityIndexToMusical[i] - k) < std::abs(granularityIndexToMusical[best] - k))
            best = i;
    return best;
}

float ParameterBridge::pageValueOf(const juce::String& path, juce::RangedAudioParameter& parameter) const
{
    const float v = parameter.convertFrom0to1(parameter.getValue());
    if (path != granularityPath)
        return v;
    const auto index = static_cast<int>(juce::jlimit(0.0f, 4.0f, std::round(v)));
    return static_cast<float>(granularityIndexToMusical[index]);
}

void ParameterBridge::uiParamChange(const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    const auto path = object != nullptr ? object->getProperty("path").toString() : juce::String();
    double value = object != nullptr ? static_cast<double>(object->getProperty("value")) : 0.0;
    if (std::isnan(value))
        value = 0.0;
    auto* parameter = paramsByPath[path];
    if (parameter == nullptr)
        return;

    const double x = path == granularityPath ? static_cast<double>(granularityIndexFor(value)) : value;
    const float normalised = parameter->convertTo0to1(static_cast<float>(x));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
    if (trace)
        trace("[UI->DSP] path=" + path + " realValue=" + formatFixed(x, 4) +
              " normalised=" + formatFixed(normalised, 4));
    lastSentValues.set(path, static_cast<float>(value));
}

void ParameterBridge::uiReady()
{
    uiIsReady = true;
    for (juce::HashMap<juce::String, juce::RangedAudioParameter*>::Iterator entry(paramsByPath);
         entry.next();)
    {
        if (entry.getKey() == tempoPath)
            continue;
        const float v = pageValueOf(entry.getKey(), *entry.getValue());
        pushParamToUI(entry.getKey(), v);
        lastSentValues.set(entry.getKey(), v);
    }
    const float tempo = hostTempo();
    pushParamToUI(tempoPath, tempo);
    lastSentBpm = tempo;
    if (trace)
        trace("[UI READY] full state sync sent (" + juce::String(paramsByPath.size()) + " params + BPM)");
}

void ParameterBridge::poll()
{
    if (!uiIsReady)
        return;
    for (juce::HashMap<juce::String, juce::RangedAudioParameter*>::Iterator entry(paramsByPath);
         entry.next();)
    {
        if (entry.getKey() == tempoPath)
            continue;
        const float v = pageValueOf(entry.getKey(), *entry.getValue());
        // A difference that is not a number counts as no change.
        if (!lastSentValues.contains(entry.getKey()) ||
            std::abs(lastSentValues[entry.getKey()] - v) > 0.000001f)
        {
            pushParamToUI(entry.getKey(), v);
            lastSentValues.set(entry.getKey(), v);
        }
    }
    const float tempo = hostTempo();
    if (std::abs(tempo - lastSentBpm) > 0.001f)
    {
        pushParamToUI(tempoPath, tempo);
        lastSentBpm = tempo;
    }
}

void ParameterBridge::pushParamToUI(const juce::String& path, float value)
{
    if (!evaluate)
        return;
    evaluate("window.setParam(" + juce::JSON::toString(path) + ", " + formatFixed(value, 6) + ");");
    if (trace)
        trace("[DSP->UI] path=" + path + " value=" + formatFixed(value, 4));
}
} // namespace mavrisk
