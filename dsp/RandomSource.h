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

// A sample's map applied 2^k times, for k = 0 … 31.
constexpr std::array<AffineMap, 32> sampleSpans(AffineMap sample)
{
    std::array<AffineMap, 32> spans{};
    for (auto& span : spans)
    {
        span = sample;
        sample = {sample.scale * sample.scale, sample.scale * sample.offset + sample.offset};
    }
    return spans;
}

// Twelve columns: nine lanes' taps and three others.
constexpr std::array<int, 12> columns(const std::array<int, 9>& lanes, const std::array<int, 3>& others)
{
    std::array<int, 12> c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = i < lanes.size() ? lanes[i] : others[i - lanes.size()];
    return c;
}

constexpr std::array<std::uint32_t, 12> parts(const std::array<int, 12>& taps, std::uint32_t AffineMap::*part)
{
    std::array<std::uint32_t, 12> values{};
    for (std::size_t i = 0; i < taps.size(); ++i)
        values[i] = taps[i] == 0 ? 0u : allTaps()[static_cast<std::size_t>(taps[i] - 1)].*part;
    return values;
}

// The columns' offsets as three vectors; tap 0 (a column without a decision) maps every state to 0.
constexpr std::array<vec::UInt4, 3> offsets(const std::array<int, 12>& taps)
{
    const auto v = parts(taps, &AffineMap::offset);
    const auto at = [&v](std::size_t k) {
        return vec::UInt4{v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]};
    };
    return {at(0), at(1), at(2)};
}

// The columns' scales as six vectors, two per four columns in the layout vec::multiplyPairs takes.
constexpr std::array<vec::UInt4, 6> scales(const std::array<int, 12>& taps)
{
    const auto v = parts(taps, &AffineMap::scale);
    const auto pair = [&v](std::size_t i) { return vec::UInt4{v[i], 0u, v[i + 1], 0u}; };
    return {pair(0), pair(2), pair(4), pair(6), pair(8), pair(10)};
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
            const vec::UInt4 start = vec::multiplyPairs(state, startScales[2 * k], startScales[2 * k + 1]);
            const vec::UInt4 next =
                vec::multiplyPairs(state, continueScales[2 * k], continueScales[2 * k + 1]);
            store(toDraws(start + startOffsets[k]), &laneStart[4 * k]);
            store(toDraws(next + continueOffsets[k]), &laneContinue[4 * k]);
        }
        skip();
    }

    // Moves the state on by samples that decide nothing by chance, 31 steps each, without forming their
    // draws: the draws are left as they were and must not be read. One affine map per set bit of the count.
    void skip(std::uint32_t samples = 1)
    {
        for (std::size_t bit = 0; samples != 0; ++bit, samples >>= 1)
            if ((samples & 1) != 0)
                state = sampleMaps[bit].scale * state + sampleMaps[bit].offset;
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

    // A draw in [0, 1] from a tap: (t 2^-31 + 1) / 2 of the tap t read as a signed number, in float.
    // Halving is exact and commutes with rounding, so t 2^-32 + 1/2 gives the same bits with one step less.
    static vec::Float4 toDraws(vec::UInt4 taps)
    {
        return __builtin_convertvector(std::bit_cast<vec::Int4>(taps), vec::Float4) * 0x1p-32f + 0.5f;
    }
    static void store(vec::Float4 draws, float* to) { std::memcpy(to, &draws, sizeof draws); }

    static constexpr auto startColumns = randomTaps::columns(laneStartTap, {slow, stop, rearrangeDistance});
    static constexpr auto continueColumns = randomTaps::columns(laneContinueTap, {rearrange, reverse, 0});

    static constexpr auto tapMaps = randomTaps::allTaps();
    static constexpr auto sampleMaps = randomTaps::sampleSpans(tapMaps[numTaps - 1]);
    static constexpr auto startScales = randomTaps::scales(startColumns);
    static constexpr auto startOffsets = randomTaps::offsets(startColumns);
    static constexpr auto continueScales = randomTaps::scales(continueColumns);
    static constexpr auto continueOffsets = randomTaps::offsets(continueColumns);

    std::uint32_t state = 0;
    alignas(16) std::array<float, laneColumns> laneStart{};
    alignas(16) std::array<float, laneColumns> laneContinue{};
};
