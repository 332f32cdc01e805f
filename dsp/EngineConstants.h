#pragma once

#include <array>

// Values that depend only on the sample rate, set once by instanceConstants.
struct EngineConstants
{
    static constexpr int numLanes = 9;

    int sampleRate = 0; // as passed in, unclamped
    float fs = 1.0f;    // clamped to [1, 192000]

    float sixteenthIncrementFactor = 0.0f;     // times the tempo: sixteenths per sample
    float barIncrementFactor = 0.0f;           // times the tempo: bars per sample
    float sliceLengthFactor = 0.0f;            // 240 fs; divided by tempo times slices per bar: slice length
    std::array<float, numLanes> laneFactors{}; // by lane index (1/32 first); divided by tempo: samples

    float smoothing = 0.0f;           // p
    float smoothingComplement = 0.0f; // 1 - p

    float echoFilter = 0.0f;           // c
    float echoFilterComplement = 0.0f; // 1 - c
    float echoFilterNorm = 0.0f;       // 1 / (1 + c)

    float echoTimePole = 0.0f;   // e
    float echoTimeFactor = 0.0f; // (1 - e) 45 fs

    static EngineConstants forSampleRate(int sampleRate);
};
