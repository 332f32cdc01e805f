#pragma once

#include "Vectors.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace randomTaps
{
struct AffineMap
{
    std::uint32_t scale;
    std::uint32_t offset;
};

// Step k of the generator applied to x is scale_k x + offset_k (mod 2^32), for k = 1 … 31.
constexpr std::array<AffineMap, 31> allTaps()
{
    std::array<AffineMap, 31> m{};
    std::uint32_t scale = 1u;
    std::uint32_t offset = 0u;
    for (auto& map : m)
    {
        scale = scale * 1103515245u;
        offset = (offset + 12345u) * 1103515245u;
        map = {scale, offset};
    }
    return m;
}

// Twelve columns: nine lanes' taps and three others.
constexpr std::array<int, 12> columns(const std::array<int, 9>& lanes, const std::array<int, 3>& others)
{
    std::array<int, 12> c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = i < lanes.size() ? lanes[i] : others[i - lanes.size()];
    return c;
}

// One part (scale or offset) of the columns' maps, as three vectors; tap 0 (a column without a
// decision) maps every state to 0.
constexpr std::array<vec::UInt4, 3> row(const std::array<int, 12>& taps, std::uint32_t AffineMap::*part)
{
    std::array<std::uint32_t, 12> values{};
    for (std::size_t i = 0; i < taps.size(); ++i)
        values[i] = taps[i] == 0 ? 0u : allTaps()[static_cast<std::size_t>(taps[i] - 1)].*part;
    const auto at = [&values](std::size_t k) {
        return vec::UInt4{values[4 * k], values[4 * k + 1], values[4 * k + 2], values[4 * k + 3]};
    };
    return {at(0), at(1), at(2)};
}
} // namespace randomTaps

// One linear congruential generator, x -> (x + 12345) * 1103515245 (mod 2^32), for every chance
// decision: it advances 31 steps per sample, and step k of the sample is tap k. Only the taps that
// decide something are formed, each directly from the state as an affine map, four at a time: two rows
// of twelve columns, the lanes' start and continue draws in the first nine of each and the other
// decisions in the three columns the lanes leave over.
class RandomSource
{
public:
    static constexpr int numTaps = 31;
    static constexpr std::size_t laneColumns = 12; // nine lanes and three that never start

    // Taps (1-based) of the decisions outside the lanes.
    enum Tap
    {
        slow = 1,
        stop = 2,
        rearrangeDistance = 3,
        rearrange = 4,
        reverse = 29,
    };
    // Continue and start taps of lane 0 (1/32) … 8 (1/1).
    static constexpr std::array<int, 9> laneContinueTap = {30, 27, 24, 21, 18, 15, 12, 9, 6};
    static constexpr std::array<int, 9> laneStartTap = {31, 28, 25, 22, 19, 16, 13, 10, 7};

    // Forms this sample's draws from the state at its start and moves the state on 31 steps.
    void advance()
    {
        for (std::size_t k = 0; k < groups; ++k)
        {
            store(toDraws(startScales[k] * state + startOffsets[k]), &laneStart[4 * k]);
            store(toDraws(continueScales[k] * state + continueOffsets[k]), &laneContinue[4 * k]);
        }
        state = tapMaps[numTaps - 1].scale * state + tapMaps[numTaps - 1].offset;
    }

    float draw(Tap tap) const
    {
        for (std::size_t i = numLanes; i < laneColumns; ++i)
        {
            if (startColumns[i] == tap)
                return laneStart[i];
            if (continueColumns[i] == tap)
                return laneContinue[i];
        }
        return 0.0f;
    }
    // Lanes 0 … 8; the padding columns hold other decisions' draws.
    const std::array<float, laneColumns>& laneStartDraws() const { return laneStart; }
    const std::array<float, laneColumns>& laneContinueDraws() const { return laneContinue; }
    std::uint32_t currentState() const { return state; }

private:
    static constexpr std::size_t numLanes = laneStartTap.size();
    static constexpr std::size_t groups = laneColumns / 4;

    // A draw in [0, 1] from a tap: the tap read as a signed number, scaled by 2^-31, in float.
    static vec::Float4 toDraws(vec::UInt4 taps)
    {
        return (__builtin_convertvector(std::bit_cast<vec::Int4>(taps), vec::Float4) * 0x1p-31f + 1.0f) *
               0.5f;
    }
    static void store(vec::Float4 draws, float* to) { std::memcpy(to, &draws, sizeof draws); }

    static constexpr auto startColumns = randomTaps::columns(laneStartTap, {slow, stop, rearrangeDistance});
    static constexpr auto continueColumns = randomTaps::columns(laneContinueTap, {rearrange, reverse, 0});

    static constexpr auto tapMaps = randomTaps::allTaps();
    static constexpr auto startScales = randomTaps::row(startColumns, &randomTaps::AffineMap::scale);
    static constexpr auto startOffsets = randomTaps::row(startColumns, &randomTaps::AffineMap::offset);
    static constexpr auto continueScales = randomTaps::row(continueColumns, &randomTaps::AffineMap::scale);
    static constexpr auto continueOffsets = randomTaps::row(continueColumns, &randomTaps::AffineMap::offset);

    std::uint32_t state = 0;
    alignas(16) std::array<float, laneColumns> laneStart{};
    alignas(16) std::array<float, laneColumns> laneContinue{};
};
