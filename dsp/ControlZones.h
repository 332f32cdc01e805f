#pragma once

#include <array>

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

    // The control tree's init values.
    void reset()
    {
        *this = {};
        bpm = 120.0f;
        fade = 0.3f;
        stopMode = 1.0f;
        mix = 1.0f;
        granularity = 3.0f;
        slowAmount = 0.885f;
        padX = 0.5f;
    }
};
