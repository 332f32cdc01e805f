#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

template <std::size_t N> constexpr std::array<AffineMap, N> mapsOf(const std::array<int, N>& taps)
{
    std::array<AffineMap, N> m{};
    for (std::size_t i = 0; i < N; ++i)
        m[i] = allTaps()[static_cast<std::size_t>(taps[i] - 1)];
    return m;
}

// Twelve columns for the nine lanes; the padding columns map every state to 0, a draw of one half,
// which never fires at their probability of 0.
constexpr std::array<AffineMap, 12> laneMaps(const std::array<int, 9>& taps)
{
    std::array<AffineMap, 12> m{};
    const auto lanes = mapsOf(taps);
    for (std::size_t i = 0; i < lanes.size(); ++i)
        m[i] = lanes[i];
    return m;
}
} // namespace randomTaps

// One linear congruential generator, x -> (x + 12345) * 1103515245 (mod 2^32), for every chance
// decision: it advances 31 steps per sample, and step k of the sample is tap k. Only the taps that
// decide something are formed, each directly from the state as an affine map.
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
        for (std::size_t i = 0; i < laneColumns; ++i)
        {
            laneStart[i] = toDraw(startMaps[i].scale * state + startMaps[i].offset);
            laneContinue[i] = toDraw(continueMaps[i].scale * state + continueMaps[i].offset);
        }
        for (std::size_t i = 0; i < namedTaps.size(); ++i)
            named[i] = toDraw(namedMaps[i].scale * state + namedMaps[i].offset);
        state = tapMaps[numTaps - 1].scale * state + tapMaps[numTaps - 1].offset;
    }

    float draw(Tap tap) const
    {
        for (std::size_t i = 0; i < namedTaps.size(); ++i)
            if (namedTaps[i] == tap)
                return named[i];
        return 0.0f;
    }
    const std::array<float, laneColumns>& laneStartDraws() const { return laneStart; }
    const std::array<float, laneColumns>& laneContinueDraws() const { return laneContinue; }
    std::uint32_t currentState() const { return state; }

private:
    // A draw in [0, 1] from a tap: the tap read as a signed number, scaled by 2^-31, in float.
    static float toDraw(std::uint32_t tap)
    {
        return (static_cast<float>(static_cast<std::int32_t>(tap)) * 0x1p-31f + 1.0f) * 0.5f;
    }

    static constexpr auto tapMaps = randomTaps::allTaps();
    static constexpr auto startMaps = randomTaps::laneMaps(laneStartTap);
    static constexpr auto continueMaps = randomTaps::laneMaps(laneContinueTap);
    static constexpr std::array<Tap, 5> namedTaps = {slow, stop, rearrangeDistance, rearrange, reverse};
    static constexpr auto namedMaps =
        randomTaps::mapsOf(std::array<int, 5>{slow, stop, rearrangeDistance, rearrange, reverse});

    std::uint32_t state = 0;
    std::array<float, laneColumns> laneStart{};
    std::array<float, laneColumns> laneContinue{};
    std::array<float, namedTaps.size()> named{};
};
