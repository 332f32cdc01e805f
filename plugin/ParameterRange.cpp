#include "ParameterRange.h"

#include <cmath>

namespace
{
float clampToUnit(float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

float onGrid(float v, float min, float max, float step) noexcept
{
    if (step > 0.0f)
        v = min + step * std::floor((v - min) / step + 0.5f);
    return (v <= min || max <= min) ? min : (v >= max ? max : v);
}
} // namespace

float ParameterRange::snap(float v) const noexcept
{
    const float snapped = onGrid(v, min, max, step);
    return snapped == onGrid(defaultValue, min, max, step) ? defaultValue : snapped;
}

float ParameterRange::toNormalised(float v) const noexcept
{
    return clampToUnit((snap(v) - min) / (max - min));
}

float ParameterRange::fromNormalised(float proportion) const noexcept
{
    return snap(min + (max - min) * clampToUnit(proportion));
}

// A host parameter keeps its value normalised and hands it out in its own units, so what it holds after
// being set to v is v there and back twice.
float ParameterRange::legalValue(float v) const noexcept
{
    if (std::isnan(v))
        return defaultValue;
    return fromNormalised(toNormalised(fromNormalised(toNormalised(v))));
}
