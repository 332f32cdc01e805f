#include "FaustAPVTSBuilder.h"

#include "ControlPath.h"
#include "HostParameters.h"
#include "ParameterRange.h"

#include <cstring>

namespace
{
// A range that snaps as every format's parameters snap (ParameterRange), and so keeps the default itself
// at the default's grid point: JUCE 7 snaps defaults through the step grid, which would turn 0.3 on a
// 0.01 grid into 0.29999998 in a fresh instance's zones and saved state.
juce::NormalisableRange<float> hostRange(const ParameterRange& parameterRange)
{
    juce::NormalisableRange<float> range{parameterRange.min, parameterRange.max, nullptr, nullptr,
                                         [parameterRange](float, float, float v)
                                         { return parameterRange.snap(v); }};
    range.interval = parameterRange.step;
    return range;
}
} // namespace

void FaustAPVTSBuilder::declare(float* zone, const char* key, const char* /*value*/)
{
    if (zone != nullptr && std::strcmp(key, "hidden") == 0)
        hiddenZones.insert(zone);
}

void FaustAPVTSBuilder::addControl(const Control& control)
{
    const auto id = juce::String::fromUTF8(controlPath(boxes, control.label).c_str());
    if (hiddenZones.count(control.zone) != 0)
    {
        hiddenBindings.push_back({id, control.zone});
        return;
    }
    const auto name = juce::String::fromUTF8(hostParameterName(boxes, control.label).c_str());
    if (control.isSwitch)
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, false));
    else
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, name, hostRange({control.min, control.max, control.step, control.init}),
            control.init));
    bindings.push_back({id, control.zone});
}
