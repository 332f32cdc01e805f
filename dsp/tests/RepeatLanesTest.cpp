/*
 * Drives the repeat lanes one sample at a time, each sample a block of its own, so a test can
 * change triggers, probabilities, quantize, transport or lengths between any two samples and hand
 * in grid events it builds itself. The driver advances the random source before the lanes, as the
 * engine does, then finishes the sample with its index, which becomes a run's start. Lane 1/8 gets
 * 12,000-sample passes and the rest 1,000, so pass ends fall at known counts.
 */
#include "RepeatLanes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Lane indices, in the lanes' order from 1/32 up.
constexpr int lane18 = 3;  // 1/8
constexpr int lane14 = 5;  // 1/4
constexpr int lane132 = 0; // 1/32

// Drives the lanes sample by sample with hand-made grid events and the engine's random source.
struct LaneDriver
{
    RepeatLanes lanes;
    RandomSource random;
    RepeatLanes::Block block{};
    // Bound to the block, so a length set here reaches the next step.
    RepeatLanes::Lengths& lengths = block.lengths;
    std::int32_t sample = 0;

    LaneDriver()
    {
        lengths.fill(1000);
        lengths[lane18] = 12000;
    }

    // One sample; returns whether the lane started on it.
    bool step(int lane, ClockEvents e = {})
    {
        random.advance();
        lanes.beginBlock(block); // every sample a block of its own, so that the test can change the block
        lanes.advance(block, e, random);
        // True only on the sample a run begins: first pass, counter still 0, lane active.
        const bool started =
            lanes.voice(lane).firstPass && lanes.voice(lane).counter == 0 && lanes.isActive(lane);
        lanes.finishSample(sample);
        ++sample;
        return started;
    }
    void run(int lane, int samples)
    {
        for (int i = 0; i < samples; ++i)
            step(lane);
    }
    RepeatLanes::Lane state(int lane) const { return lanes.lane(lane); }
};

// A sixteenth tick with its index in the bar; every other event is off.
ClockEvents sixteenth(int index)
{
    ClockEvents e{};
    e.sixteenthTick = true;
    e.sixteenthIndex = index;
    return e;
}
} // namespace

TEST(RepeatLanes, HandRunStartsOnThePressAndStopsOnTheRelease)
{
    LaneDriver d;
    d.run(lane18, 10);
    d.block.trigger[lane18] = 1.0f;
    EXPECT_TRUE(d.step(lane18));
    // Ten samples ran before the press, so the run starts at sample 10.
    EXPECT_EQ(d.state(lane18).start, 10);
    EXPECT_EQ(d.state(lane18).length, 12000.0f);

    // Passes are exactly 12,000 samples: the counter returns to 0 on sample 12,000 of the run.
    std::vector<int> passStarts;
    // The press sample is the run's sample 0, so pass ends fall at 12,000, 24,000 and 36,000.
    for (int i = 1; i < 48000; ++i)
    {
        d.step(lane18);
        if (d.lanes.voice(lane18).counter == 0)
            passStarts.push_back(i);
    }
    EXPECT_EQ(passStarts, (std::vector<int>{12000, 24000, 36000}));
    EXPECT_FALSE(d.lanes.voice(lane18).firstPass);

    d.block.trigger[lane18] = 0.0f;
    d.step(lane18);
    EXPECT_FALSE(d.lanes.isActive(lane18));
}

TEST(RepeatLanes, QuantisedPressWaitsForTheLanesGrid)
{
    LaneDriver d;
    d.block.quantize = true;
    d.block.trigger[lane14] = 1.0f;
    d.step(lane14);
    EXPECT_TRUE(d.state(lane14).pendingPress);
    EXPECT_FALSE(d.lanes.isActive(lane14));
    // A quarter lane starts only on sixteenths whose index is a multiple of 4: 5 and 6 are not, 8
    // is.
    EXPECT_FALSE(d.step(lane14, sixteenth(5))); // not a beat
    EXPECT_FALSE(d.step(lane14, sixteenth(6)));
    EXPECT_TRUE(d.step(lane14, sixteenth(8)));
    EXPECT_FALSE(d.state(lane14).pendingPress);
    // Started by hand, not by chance.
    EXPECT_FALSE(d.state(lane14).chanceStarted);
    EXPECT_TRUE(d.lanes.isActive(lane14));
}

TEST(RepeatLanes, QuantisedPressReleasedBeforeTheBoundaryIsNotHeard)
{
    LaneDriver d;
    d.block.quantize = true;
    d.block.trigger[lane14] = 1.0f;
    d.step(lane14);
    d.block.trigger[lane14] = 0.0f;
    d.run(lane14, 100);
    EXPECT_TRUE(d.state(lane14).pendingPress); // survives the release
    // The boundary consumes the waiting press with the trigger already up, so nothing plays.
    d.step(lane14, sixteenth(4));
    EXPECT_FALSE(d.lanes.isActive(lane14));
    EXPECT_FALSE(d.state(lane14).pendingPress);
    d.step(lane14, sixteenth(8));
    EXPECT_FALSE(d.lanes.isActive(lane14));
}

TEST(RepeatLanes, ChanceRunsContinueWhileTheirRollsSaySo)
{
    LaneDriver d;
    d.block.probability[lane14] = 1.0f;
    d.run(lane14, 5);
    EXPECT_FALSE(d.lanes.isActive(lane14)); // chance waits for the grid
    // Sixteenth 12 is a beat; transport is stopped, so the run is not grid-locked.
    EXPECT_TRUE(d.step(lane14, sixteenth(12)));
    EXPECT_TRUE(d.state(lane14).chanceStarted);
    EXPECT_FALSE(d.state(lane14).gridLocked); // not playing

    // 999 samples more and one step reach the 1,000-sample pass end, where the roll at probability
    // 1 keeps the run.
    d.run(lane14, 999);
    d.step(lane14); // pass end: the roll continues
    EXPECT_TRUE(d.lanes.isActive(lane14));
    EXPECT_EQ(d.lanes.voice(lane14).counter, 0);

    d.block.probability[lane14] = 0.0f;
    // At probability 0 the run still plays out its pass and ends only at the next pass end.
    d.run(lane14, 999);
    EXPECT_TRUE(d.lanes.isActive(lane14));
    d.step(lane14);
    EXPECT_FALSE(d.lanes.isActive(lane14));
    EXPECT_FALSE(d.state(lane14).chanceStarted);
}

TEST(RepeatLanes, HandPressOnAChanceRun)
{
    struct Case
    {
        bool quantize;
        bool heldAtBoundary;
        bool activeAfterBoundary;
    };
    // Unquantised, the press restarts at once; quantised, it waits for the beat and plays only if
    // still held, and the chance run ends either way.
    for (const auto c : {Case{false, true, true}, Case{true, true, true}, Case{true, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "quantize " << c.quantize << " held " << c.heldAtBoundary);
        LaneDriver d;
        d.block.quantize = c.quantize;
        d.block.probability[lane14] = 1.0f;
        d.step(lane14, sixteenth(0));
        ASSERT_TRUE(d.state(lane14).chanceStarted);
        d.run(lane14, 300);
        d.lengths[lane14] = 2000; // the next start takes the new length

        d.block.trigger[lane14] = 1.0f;
        const bool restarted = d.step(lane14);
        EXPECT_EQ(restarted, !c.quantize);
        if (!c.quantize)
        {
            EXPECT_FALSE(d.state(lane14).chanceStarted);
            // One step at sixteenth 0 and 300 more put this press on sample 301.
            EXPECT_EQ(d.state(lane14).start, 301);
            EXPECT_EQ(d.state(lane14).length, 2000.0f);
            continue;
        }
        EXPECT_TRUE(d.state(lane14).chanceStarted);
        EXPECT_TRUE(d.state(lane14).pendingPress);
        if (!c.heldAtBoundary)
            d.block.trigger[lane14] = 0.0f;
        d.step(lane14, sixteenth(4));
        EXPECT_EQ(d.lanes.isActive(lane14), c.activeAfterBoundary);
        EXPECT_FALSE(d.state(lane14).chanceStarted);
        EXPECT_FALSE(d.state(lane14).pendingPress);
    }
}

TEST(RepeatLanes, GridLockedThirtySecondLaneRestartsOnThirtySeconds)
{
    LaneDriver d;
    d.block.playing = true;
    d.block.probability[lane132] = 1.0f;
    ClockEvents half{};
    half.thirtySecondBoundary = true;
    // Playing with transport on, a chance run starts only on a sixteenth, not on a thirty-second
    // boundary.
    EXPECT_FALSE(d.step(lane132, half)); // starts only on sixteenths
    EXPECT_TRUE(d.step(lane132, sixteenth(3)));
    EXPECT_TRUE(d.state(lane132).gridLocked);
    d.run(lane132, 20);
    // Grid-locked, a thirty-second boundary restarts the pass whatever its count.
    d.step(lane132, half); // a pass restart long before its length
    EXPECT_TRUE(d.lanes.isActive(lane132));
    EXPECT_EQ(d.lanes.voice(lane132).counter, 0);
    EXPECT_FALSE(d.lanes.voice(lane132).firstPass);

    // A late boundary: the pass runs up to twice its length.
    d.run(lane132, 1999);
    EXPECT_EQ(d.lanes.voice(lane132).counter, 1999);
    d.step(lane132);
    EXPECT_EQ(d.lanes.voice(lane132).counter, 0);
}

TEST(RepeatLanes, TempoChangeKeepsTheRunningLength)
{
    LaneDriver d;
    d.block.trigger[lane18] = 1.0f;
    d.step(lane18);
    // A new length mid-run leaves the run at 12,000; only a later start would take 6,000.
    d.lengths[lane18] = 6000;
    d.run(lane18, 11999);
    EXPECT_EQ(d.lanes.voice(lane18).counter, 11999);
    d.step(lane18);
    EXPECT_EQ(d.lanes.voice(lane18).counter, 0);
    EXPECT_EQ(d.state(lane18).length, 12000.0f);
}

TEST(RepeatLanes, ATriggerAlreadyDownAfterResetIsAPress)
{
    LaneDriver d;
    d.block.trigger[lane18] = 1.0f;
    // The first sample after construction sees the trigger down and treats it as a press.
    EXPECT_TRUE(d.step(lane18));
}

TEST(RepeatLanes, LanesRunSideBySide)
{
    LaneDriver d;
    d.block.probability[lane18] = 1.0f;
    d.block.probability[lane14] = 1.0f;
    d.step(lane14, sixteenth(0));
    EXPECT_TRUE(d.lanes.isActive(lane18));
    EXPECT_TRUE(d.lanes.isActive(lane14));
    // Both lanes start on sixteenth 0; of indices 3 and 5, lowestActive gives 3.
    EXPECT_EQ(d.lanes.lowestActive(), lane18);
}
