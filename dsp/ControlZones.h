#pragma once

#include <array>

// A zone's value within [lo, hi] (bounds that are numbers, 0 ≤ lo < hi), NaN taken as lo: what
// std::fmin(std::fmax(v, lo), hi) gives, as two comparisons instead of two library calls (the compiler
// keeps those calls to honour signed zeros and NaN, which the comparisons here already do).
inline float clampZone(float v, float lo, float hi)
{
    const float low = lo < v ? v : lo;
    return low < hi ? low : hi;
}

// One float per control, in the control's own units. The owner writes them between compute calls;
// compute reads each once per block.
struct ControlZones
{
    static constexpr int numLanes = 9;

    float bpm;
    float stop;
    float fade;
    float stopMode;
    float quantize;
    float reverseProb;
    float mix;
    float rearrangeProb;
    float granularity;
    float slowProb;
    float slowAmount;
    float stopProb;
    float slow;

    float padX;
    float padY;
    float padTouch;
    float padHold;

    float beatPhase;
    float playing;

    std::array<float, numLanes> laneProb;
    std::array<float, numLanes> laneTrig;

    // Every zone at the init value the control tree declares for it.
    void reset();
};
