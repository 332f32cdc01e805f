#pragma once

// The range of a host parameter in its own units, and the value the parameter takes when a host, a
// preset or the page sets it: clamped to the range and snapped to the step, where the grid point of the
// default holds the default itself (0.3 on a 0.01 grid stays the float nearest 0.3 instead of
// 0.29999998). Every format computes it with these same float operations, so the engine hears the same
// value for the same setting whichever way it came in.
struct ParameterRange
{
    float min = 0.0f;
    float max = 1.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;

    // v on the step grid, inside the range.
    float snap(float v) const noexcept;
    float toNormalised(float v) const noexcept;
    float fromNormalised(float proportion) const noexcept;

    // What a parameter holds after it is set to v: NaN gives the default.
    float legalValue(float v) const noexcept;
};
