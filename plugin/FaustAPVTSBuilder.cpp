#include "FaustAPVTSBuilder.h"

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

juce::String FaustAPVTSBuilder::makeId(const char* label) const
{
    return juce::String::fromUTF8(buildPath(label).c_str());
}

void FaustAPVTSBuilder::addBool(const char* label, float* zone)
{
    const auto id = makeId(label);
    if (hiddenZones.count(zone) != 0)
    {
        hiddenBindings.push_back({id, zone});
        return;
    }
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1},
                                                          juce::String::fromUTF8(label), false));
    bindings.push_back({id, zone});
}

void FaustAPVTSBuilder::addFloat(const char* label, float* zone, float init, float min, float max, float step)
{
    const auto id = makeId(label);
    if (hiddenZones.count(zone) != 0)
    {
        hiddenBindings.push_back({id, zone});
        return;
    }
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1},
                                                           juce::String::fromUTF8(label),
                                                           rangeKeepingDefault(min, max, step, init), init));
    bindings.push_back({id, zone});
}
