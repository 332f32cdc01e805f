#include "EngineHarness.h"
#include "TempoClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float at(const std::vector<std::vector<float>>& out, int i)
{
    return out[0][static_cast<size_t>(i)];
}

// Where the free-running slice ticks fall for these zones (the engine's own clock, run alone).
std::vector<int> sliceTicks(const ZoneMap& zone, int rate, int samples)
{
    ControlZones z{};
    z.reset();
    z.bpm = zone["Global/BPM"];
    z.granularity = zone["Global/Granularity"];
    const auto block = TempoClock::prepareBlock(z, EngineConstants::forSampleRate(rate));
    TempoClock clock;
    std::vector<int> ticks;
    for (int i = 0; i < samples; ++i)
        if (clock.advance(block).sliceTick)
            ticks.push_back(i);
    return ticks;
}

float rms(const std::vector<std::vector<float>>& out, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(at(out, i)) * at(out, i);
    return static_cast<float>(std::sqrt(sum / (to - from)));
}
} // namespace

TEST(SliceEffects, HeldStopBrakesOrCutsToSilenceAndComesBack)
{
    for (const float stopMode : {1.0f, 0.0f})
    {
        SCOPED_TRACE(stopMode > 0.5f ? "brake" : "cut");
        EngineHarness h;
        h.zone["Global/Stop Mode"] = stopMode;
        const auto ticks = sliceTicks(h.zone, 48000, 200000);
        const int press = ticks[10] + 2000;
        const int release = ticks[14] + 1000;
        const auto input = noise(200000);
        const auto out =
            h.runWithChanges(input, {{press, "Global/Stop", 1.0f}, {release, "Global/Stop", 0.0f}});

        const int first = ticks[11]; // the first stopped slice
        EXPECT_EQ(at(out, first - 1), input[0][static_cast<size_t>(first - 1)]);
        if (stopMode > 0.5f)
        {
            // The tape decelerates and fades out across the slice.
            EXPECT_GT(rms(out, first + 128, first + 1128), 0.1f);
            EXPECT_LT(rms(out, ticks[12] - 1000, ticks[12]), 0.01f);
        }
        else
        {
            EXPECT_EQ(rms(out, first + 128, ticks[12]), 0.0f);
        }
        // Later stopped slices are silent, whatever the mode.
        EXPECT_EQ(rms(out, ticks[12], ticks[15]), 0.0f);
        // The first slice after the release fades in over 128 samples, then plays as it is.
        const int back = ticks[15];
        EXPECT_NE(at(out, back + 64), 0.0f);
        for (int i = back + 128; i < back + 5000; ++i)
            ASSERT_EQ(at(out, i), input[0][static_cast<size_t>(i)]) << i;
    }
}

TEST(SliceEffects, StopWinsOverSlowAndSlowAmountZeroIsANormalSlice)
{
    const auto input = noise(150000, 4);
    const auto render = [&](std::vector<EngineHarness::ZoneChange> zones)
    {
        EngineHarness h;
        return h.runWithChanges(input, std::move(zones));
    };
    const auto stopOnly = render({{30000, "Global/Stop", 1.0f}});
    const auto stopAndSlow = render({{30000, "Global/Stop", 1.0f}, {30000, "Global/Slow", 1.0f}});
    EXPECT_EQ(stopAndSlow, stopOnly);
    const auto probabilities = render({{0, "Global/Stop Prob", 1.0f}, {0, "Global/Slow Prob", 1.0f}});
    EXPECT_EQ(rms(probabilities, 20000, 150000), 0.0f); // every slice stops

    const auto plain = render({});
    const auto slowAtZero = render({{0, "Global/Slow Amount", 0.0f}, {30000, "Global/Slow", 1.0f}});
    EXPECT_EQ(slowAtZero, plain);
    const auto slow = render({{30000, "Global/Slow", 1.0f}});
    EXPECT_NE(slow, plain);
}

TEST(SliceEffects, ReverseProbOnePlaysThePreviousSliceBackwardsOneSliceLate)
{
    EngineHarness h;
    h.zone["Global/Reverse Prob"] = 1.0f;
    const auto ticks = sliceTicks(h.zone, 48000, 100000);
    const auto out = h.run(indexSignal(100000));
    for (int k = 3; k < 8; ++k)
    {
        const int tick = ticks[static_cast<size_t>(k)];
        for (int j = 128; j < ticks[static_cast<size_t>(k) + 1] - tick; j += 97)
            ASSERT_EQ(at(out, tick + j), static_cast<float>(tick - j)) << "slice " << k << " sample " << j;
    }
}

TEST(SliceEffects, AStoppedSliceNeverReverses)
{
    EngineHarness h;
    h.zone["Global/Reverse Prob"] = 1.0f;
    h.zone["Global/Stop Prob"] = 1.0f;
    const auto ticks = sliceTicks(h.zone, 48000, 100000);
    const auto out = h.run(noise(100000));
    EXPECT_EQ(rms(out, ticks[2], 100000), 0.0f);
}

TEST(SliceEffects, SlowestSliceStaysInsideTheTapeRing)
{
    // Half-bar slices at 60 BPM and 192 kHz are 384,000 samples; at the slowest speed the reader falls
    // 0.565 of that behind the live point.
    EngineHarness h(192000);
    h.zone["Global/BPM"] = 60.0f;
    h.zone["Global/Granularity"] = 0.0f;
    h.zone["Global/Slow Amount"] = 1.0f;
    h.zone["Global/Slow"] = 1.0f;
    const auto ticks = sliceTicks(h.zone, 192000, 1200000);
    const auto out = h.run(indexSignal(1200000));
    const int tick = ticks[1];
    for (int j = 1000; j < ticks[2] - tick; j += 10007)
    {
        // The reader sits near tick + 0.435 j: its float pointer rounds each step to the position's
        // precision (up to 0.6 % off at these positions), and the settled Mix at 192 kHz leaves a 1e-4
        // trace of the live input. A read that wrapped would be 768,000 samples off.
        const float reader = static_cast<float>(tick) + 0.435f * static_cast<float>(j);
        ASSERT_NEAR(at(out, tick + j), reader, 0.01f * static_cast<float>(j) + 200.0f) << j;
    }
}
