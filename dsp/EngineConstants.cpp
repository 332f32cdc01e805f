#include "EngineConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

EngineConstants EngineConstants::forSampleRate(int rate)
{
    EngineConstants k;
    k.sampleRate = rate;
    const int clamped = std::clamp(rate, 1, highestSampleRate);
    k.fs = static_cast<float>(clamped);
    const float fs = k.fs;
    if (clamped > 192000)
    {
        k.longestLoop = 4 * clamped;
        k.captureRing = RingLength::of(k.longestLoop + 512);
        k.tapeRing = RingLength::of(4 * clamped);
        k.echoLineLength = std::bit_ceil(static_cast<std::uint32_t>(clamped));
    }

    k.sixteenthIncrementFactor = 0.06666667f / fs;
    k.barIncrementFactor = 0.004166667f / fs;
    k.sliceLengthFactor = 240.0f * fs;

    // The triplet factors are the floats one step off 40 and 20 that the lanes have always used.
    const float quarterTriplet = std::bit_cast<float>(std::uint32_t{0x42200001});
    const float eighthTriplet = std::bit_cast<float>(std::uint32_t{0x419ffffd});
    k.laneFactors = {7.5f * fs,  15.0f * fs, eighthTriplet * fs, 30.0f * fs, quarterTriplet * fs,
                     60.0f * fs, 90.0f * fs, 120.0f * fs,        240.0f * fs};

    k.smoothing = 44.1f / fs;
    k.smoothingComplement = 1.0f - k.smoothing;

    // A first-order low-pass at 4500 Hz (4500 pi / fs, by the bilinear transform). Below 10 kHz that
    // cutoff nears the Nyquist frequency, where the coefficient turns negative (at 9 kHz already, in
    // float) and the echo's feedback filter blows up: there the cutoff stays at 0.45 fs.
    k.echoFilter = 1.0f / std::tan(std::fmin(14137.167f / fs, 1.4137167f));
    k.echoFilterComplement = 1.0f - k.echoFilter;
    k.echoFilterNorm = 1.0f / (1.0f + k.echoFilter);

    k.echoTimePole = std::exp(-20.0f / fs);
    k.echoTimeFactor = (1.0f - k.echoTimePole) * 45.0f * fs;
    return k;
}
