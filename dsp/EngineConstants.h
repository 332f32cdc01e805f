#pragma once

#include "RingMath.h"

#include <array>
#include <cstdint>

// Values that depend only on the sample rate, set once by instanceConstants.
struct EngineConstants
{
    static constexpr int numLanes = 9;

    // The highest rate the engine runs at. The plug-ins refuse higher ones; given one, the engine runs as
    // at this rate.
    static constexpr int highestSampleRate = 384000;

    int sampleRate = 0; // as passed in, unclamped
    float fs = 1.0f;    // clamped to [1, highestSampleRate]

    // The rings, sized for the rate. Up to 192 kHz they keep the lengths they have always had (3 s and 4 s
    // at 192 kHz), so that what plays there sounds as it always has; above it the capture and slice rings
    // hold the longest interval, a bar at 60 BPM, and 512 samples more, the tape 4 s and the echo's line
    // a second or more (a power of two, for its masked positions).
    RingLength captureRing = RingLength::of(576000); // the capture and slice rings
    std::int32_t longestLoop = 575488;               // what a loop, a pad interval or a rearrange may span
    RingLength tapeRing = RingLength::of(768000);    // the tape and reverse rings
    std::uint32_t echoLineLength = 262144;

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
