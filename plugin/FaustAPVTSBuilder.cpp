#include "FaustAPVTSBuilder.h"

#include "ControlPath.h"

#include <cstring>

namespace
{
// A linear range snapping to its step, in which the grid point of the default holds the default itself.
// JUCE 7 snaps defaults through the step grid, so 0.3 on a 0.01 grid would become 0.29999998 in a fresh
// instance's zones and saved state; the exact value is what the engine and saved sessions expect.
juce::NormalisableRange<float> rangeKeepingDefault(float min, float max, float step, float defaultValue)
{
    const juce::NormalisableRange<float> plain{min, max, step};
    const float snappedDefault = plain.snapToLegalValue(defaultValue);
    juce::NormalisableRange<float> range{min, max, nullptr, nullptr,
                                         [plain, snappedDefault, defaultValue](float, float, float v)
                                         {
                                             const float snapped = plain.snapToLegalValue(v);
                                             return snapped == snappedDefault ? defaultValue : snapped;
                                         }};
    range.interval = step;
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
    const auto name = juce::String::fromUTF8(control.label);
    if (control.isSwitch)
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, false));
    else
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, name,
            rangeKeepingDefault(control.min, control.max, control.step, control.init), control.init));
    bindings.push_back({id, control.zone});
}
