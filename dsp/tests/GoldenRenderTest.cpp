#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

// Renders through every stage, with automation, reduced to a 64-bit digest of the output's bits. The
// engine is deterministic to the bit, so any change to what it computes changes the digest: a
// refactoring must keep it, a deliberate change of sound updates it (and says so in its commit). A NaN's
// sign and payload are the exception: which NaN an operation on two of them passes on depends on the
// order the compiler gives its operands, not on what the engine computes, so every NaN counts as one.
namespace
{
std::uint64_t digest(const std::vector<std::vector<float>>& audio)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const auto& channel : audio)
        for (const float s : channel)
        {
            h ^= std::isnan(s) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(s);
            h *= 1099511628211ull;
        }
    return h;
}
} // namespace

// Ten seconds of noise.
TEST(GoldenRender, EveryStageGivesTheSameBitsAsBefore)
{
    EngineHarness h;
    const char* lanes[] = {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"};
    for (const char* lane : lanes)
        h.zone[std::string(lane) + "/Prob"] = 0.15f;
    h.zone["Global/Rearrange Prob"] = 0.3f;
    h.zone["Global/Slow Prob"] = 0.2f;
    h.zone["Global/Stop Prob"] = 0.1f;
    h.zone["Global/Reverse Prob"] = 0.25f;
    h.zone["Global/Granularity"] = 4.0f;
    h.zone["Global/Fade"] = 0.7f;
    h.zone["Global/Mix"] = 0.9f;

    const auto input = noise(480000, 77);
    const auto out = h.runWithChanges(input,
                                      {{48000, "1-8/Trig", 1.0f},
                                       {60000, "1-8/Trig", 0.0f},
                                       {100000, "Pad/X", 0.2f},
                                       {100000, "Pad/Touch", 1.0f},
                                       {130000, "Pad/X", 0.8f},
                                       {150000, "Pad/Y", 0.6f},
                                       {170000, "Pad/Touch", 0.0f},
                                       {200000, "Global/Quantize", 1.0f},
                                       {210000, "1-4/Trig", 1.0f},
                                       {260000, "1-4/Trig", 0.0f},
                                       {300000, "Global/Stop Mode", 0.0f},
                                       {300000, "Global/Stop", 1.0f},
                                       {320000, "Global/Stop", 0.0f},
                                       {350000, "Global/Slow", 1.0f},
                                       {380000, "Global/Slow", 0.0f},
                                       {400000, "Global/BPM", 137.0f},
                                       {420000, "Pad/Hold", 1.0f},
                                       {450000, "Pad/Hold", 0.0f}},
                                      333);
    EXPECT_EQ(digest(out), 0x0865d617999d547aull) << std::hex << "digest 0x" << digest(out);
}

TEST(GoldenRender, StretchesWhereNothingPlaysKeepEveryBitOfTheInput)
{
    // Between the repeats the engine only records the input and plays it on, and there every kind of
    // value must come out as the stages make it: -0 as +0, zeros and subnormals. Slice effects (braked
    // and cut stops among them), a lane and a rearrange (which goes on replaying its last distance) come
    // and go, and the input's odd values
    // fall both where something plays and where nothing does. A pad gesture comes last: its echo dies
    // away for longer than the render.
    EngineHarness h;
    h.zone["Global/Mix"] = 0.8f;
    h.zone["Global/Fade"] = 0.9f;
    auto input = noise(720000, 31);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        if (i % 7 == 0)
            input[0][i] = -0.0f;
        if (i % 11 == 0)
            input[1][i] = i % 2 == 0 ? 0.0f : -0.0f;
        if (i % 13 == 0)
            input[1][i] = 1e-40f;
        if ((i / 4800) % 9 == 4)
            input[0][i] = input[1][i] = -0.0f; // tenths of a second of silence
    }

    const auto out = h.runWithChanges(input,
                                      {{100000, "Global/Reverse Prob", 1.0f},
                                       {112000, "Global/Reverse Prob", 0.0f},
                                       {150000, "Global/Slow Prob", 1.0f},
                                       {162000, "Global/Slow Prob", 0.0f},
                                       {200000, "1-4/Trig", 1.0f},
                                       {220000, "1-4/Trig", 0.0f},
                                       {260000, "Global/Rearrange Prob", 1.0f},
                                       {266000, "Global/Rearrange Prob", 0.0f},
                                       {300000, "Global/Stop Prob", 1.0f},
                                       {312000, "Global/Stop Prob", 0.0f},
                                       {330000, "Global/Stop Mode", 0.0f},
                                       {330000, "Global/Stop Prob", 1.0f},
                                       {342000, "Global/Stop Prob", 0.0f},
                                       {400000, "Pad/Touch", 1.0f},
                                       {424000, "Pad/Touch", 0.0f},
                                       {600000, "Global/Mix", 1.0f}},
                                      256);
    EXPECT_EQ(digest(out), 0xa046d169fb3a56fdull) << std::hex << "digest 0x" << digest(out);
}

// An infinity or NaN from the host reaches the echo's line even where nothing plays, and poisons the
// echo for good.
TEST(GoldenRender, AnInfinityWhereNothingPlaysReachesTheEcho)
{
    EngineHarness h;
    auto input = noise(96000, 8);
    input[0][30000] = std::numeric_limits<float>::infinity();
    const auto out = h.run(input, {256});
    EXPECT_TRUE(std::isnan(out[0][95999]));
    EXPECT_EQ(digest(out), 0xc1d8f642abb04ed8ull) << std::hex << "digest 0x" << digest(out);
}

// A clean start (instanceClear) silences the echo but leaves the rings as they are: what they recorded
// before it is still read, at weight 0 by the tape readers and whole slices back by a rearrange, and must
// give the bits it always gave.
TEST(GoldenRender, RingsThatRecordedInfinitiesGiveTheSameBitsAfterACleanStart)
{
    struct Case
    {
        const char* name;
        int recorded;    // samples before the clean start
        int nonFiniteAt; // where an infinity and a NaN were recorded
        std::vector<EngineHarness::ZoneChange> changes;
        std::uint64_t digest;
    };
    const Case cases[] = {
        // The tape readers pass the infinity, then a brake slice plays their DC blockers.
        {"brake after the readers passed it",
         48000,
         20000,
         {{30000, "Global/Stop Prob", 1.0f}},
         0xac96bb3b51953d15ull},
        // A rearrange from the start reaches back past the ring's start, to the end of what it recorded.
        {"rearrange reaching it",
         576000,
         565000,
         {{0, "Global/Rearrange Prob", 1.0f}},
         0x5e6dc0d20cdddfbcull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        auto before = noise(c.recorded, 5);
        before[0][static_cast<size_t>(c.nonFiniteAt)] = std::numeric_limits<float>::infinity();
        before[1][static_cast<size_t>(c.nonFiniteAt) + 100] = std::numeric_limits<float>::quiet_NaN();
        h.run(before);
        h.engine->instanceClear();
        const auto out = h.runWithChanges(noise(96000, 6), c.changes, 256);
        EXPECT_EQ(digest(out), c.digest) << std::hex << "digest 0x" << digest(out);
    }
}
