/*
 * Adapts a JUCE processor's parameters to BridgeParameters by index, and wraps the std::string
 * sinks BridgeCore expects around the juce::String sinks the editor gives. Values cross in plain
 * units: reads convert from the parameter's 0..1 value, and writes convert to 0..1 and notify the
 * host, returning the normalised value.
 */
#include "ParameterBridge.h"

#include <utility>

namespace mavrisk
{
ParameterBridge::ProcessorParameters::ProcessorParameters(juce::AudioProcessor& processor, TempoSource t)
    : tempo(std::move(t))
{
    // Only ranged parameters are kept, in the processor's order; a parameter's position here is
    // the index BridgeCore uses.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parameters.push_back(ranged);
}

std::string ParameterBridge::ProcessorParameters::path(std::size_t index) const
{
    return parameters[index]->getParameterID().toStdString();
}

float ParameterBridge::ProcessorParameters::value(std::size_t index) const
{
    auto& parameter = *parameters[index];
    return parameter.convertFrom0to1(parameter.getValue());
}

float ParameterBridge::ProcessorParameters::set(std::size_t index, float x)
{
    auto& parameter = *parameters[index];
    const float normalised = parameter.convertTo0to1(x);
    parameter.setValueNotifyingHost(normalised);
    return normalised;
}

ParameterBridge::ParameterBridge(juce::AudioProcessor& processor, TempoSource tempo, ScriptSink script,
                                 TraceSink trace)
    : parameters(processor, std::move(tempo)),
      core(parameters,
           script ? BridgeCore::ScriptSink([script](const std::string& s)
                                           { script(juce::String::fromUTF8(s.c_str())); })
                  : nullptr,
           trace ? BridgeCore::TraceSink([trace](const std::string& s)
                                         { trace(juce::String::fromUTF8(s.c_str())); })
                 : nullptr)
{
}
} // namespace mavrisk
