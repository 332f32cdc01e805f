#include "TempoClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
ControlZones defaultZones()
{
    ControlZones z{};
    z.reset();
    return z;
}

// Samples (from 0) at which the clock ticks while the transport is stopped.
std::vector<int> freeTicks(ControlZones zones, int samples, bool slices = false)
{
    const auto k = EngineConstants::forSampleRate(48000);
    const auto block = TempoClock::prepareBlock(zones, k);
    TempoClock clock;
    std::vector<int> ticks;
    for (int i = 0; i < samples; ++i)
    {
        const auto e = clock.advance(block);
        if (slices ? e.sliceTick : e.sixteenthTick)
            ticks.push_back(i);
    }
    return ticks;
}

// A host playing from a position at a tempo, writing its position once per block.
struct PlayingHost
{
    double tempo;
    double startQuarter;
    int blockSize;
    int sampleRate = 48000;

    struct Tick
    {
        int sample;
        int index;
    };

    std::vector<Tick> run(int samples, TempoClock& clock,
                          const std::vector<std::pair<int, double>>& jumps = {})
    {
        auto zones = defaultZones();
        zones.bpm = static_cast<float>(tempo);
        zones.playing = 1.0f;
        const auto k = EngineConstants::forSampleRate(sampleRate);
        std::vector<Tick> ticks;
        double quarter = startQuarter;
        for (int start = 0; start < samples; start += blockSize)
        {
            for (const auto& [at, offset] : jumps)
                if (at == start)
                    quarter += offset;
            zones.beatPhase = static_cast<float>(std::fmod(std::fmod(quarter, 12.0) + 12.0, 12.0));
            const auto block = TempoClock::prepareBlock(zones, k);
            for (int i = start; i < start + blockSize; ++i)
            {
                const auto e = clock.advance(block);
                if (e.sixteenthTick)
                    ticks.push_back({i, e.sixteenthIndex});
            }
            quarter += blockSize * tempo / 60.0 / sampleRate;
        }
        return ticks;
    }
};
} // namespace

TEST(TempoClock, FreeRunningSixteenthsAtTheTempo)
{
    const auto ticks = freeTicks(defaultZones(), 66010);
    ASSERT_EQ(ticks.size(), 11u);
    // The first tick comes one sixteenth after the reset; float accumulation may move one a sample.
    EXPECT_NEAR(ticks[0], 6000, 1);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i] - ticks[i - 1], 6000, 1);
}

TEST(TempoClock, FreeRunningSliceSpacingFollowsGranularity)
{
    struct Case
    {
        float granularity;
        int spacing;
    };
    for (const auto c : {Case{0, 48000}, Case{3, 6000}, Case{4, 3000}, Case{7, 3000}, Case{-2, 48000}})
    {
        auto zones = defaultZones();
        zones.granularity = c.granularity;
        const auto ticks = freeTicks(zones, 4 * 48000 + 10, true);
        ASSERT_GE(ticks.size(), 3u) << c.granularity;
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i] - ticks[i - 1], c.spacing, c.spacing / 1000) << c.granularity; // float drift
    }
}

TEST(TempoClock, HostTicksFallWhereThePositionCrossesSixteenths)
{
    // 97 BPM: a sixteenth is 7422.68 samples, so crossings fall between samples.
    PlayingHost host{97.0, 0.3, 512};
    TempoClock clock;
    const auto ticks = host.run(48000 * 20, clock);
    const double samplesPerSixteenth = 48000.0 * 60.0 / 97.0 / 4.0;

    ASSERT_FALSE(ticks.empty());
    const int firstSixteenth = static_cast<int>(std::ceil(host.startQuarter * 4.0));
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const int sixteenth = firstSixteenth + static_cast<int>(i);
        const double exact = (sixteenth / 4.0 - host.startQuarter) * 4.0 * samplesPerSixteenth;
        EXPECT_NEAR(ticks[i].sample, std::ceil(exact), 1.0) << "sixteenth " << sixteenth;
        EXPECT_EQ(ticks[i].index, sixteenth % 48);
    }
    EXPECT_EQ(ticks.size(), 129u); // sixteenths 2 … 130 within 20 s
}

TEST(TempoClock, IndexWrapsWithTheBeatPhase)
{
    PlayingHost host{120.0, 11.0, 480};
    TempoClock clock;
    const auto ticks = host.run(48000 * 2, clock);
    std::vector<int> indices;
    for (const auto& t : ticks)
        indices.push_back(t.index);
    const std::vector<int> expected = {45, 46, 47, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 8), expected);
}

TEST(TempoClock, AHostStepBackwardGivesAnExtraTick)
{
    // A host running slightly behind the engine's tempo steps back by a fraction of a sixteenth.
    PlayingHost host{120.0, 0.0, 4000};
    TempoClock steady;
    const auto plain = host.run(48000, steady);
    TempoClock stepped;
    const auto withStep = host.run(48000, stepped, {{8000, -0.04}});
    EXPECT_EQ(withStep.size(), plain.size() + 1);
}

TEST(TempoClock, PlaybackFromTheStartHasNoFalseDownbeat)
{
    // Right after a reset, the first block must not be extrapolated ahead of the host.
    PlayingHost host{120.0, 0.0, 512};
    TempoClock clock;
    const auto ticks = host.run(48000, clock);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].index, 1);
    EXPECT_NEAR(ticks[0].sample, 6000, 1);
}

TEST(TempoClock, PressingPlayAfterAStopStartsFromTheHostPosition)
{
    // Stopped at 4.1 quarter notes for a while, then playing from there at 120 BPM: the next sixteenth
    // is at 4.25, 3600 samples in, whatever the count reached while stopped.
    const auto k = EngineConstants::forSampleRate(48000);
    auto zones = defaultZones();
    zones.beatPhase = 4.1f;
    TempoClock clock;
    const auto stopped = TempoClock::prepareBlock(zones, k);
    for (int i = 0; i < 100 * 512; ++i)
        clock.advance(stopped);

    zones.playing = 1.0f;
    std::vector<std::pair<int, int>> ticks;
    for (int start = 0; start < 8192; start += 512)
    {
        zones.beatPhase = static_cast<float>(4.1 + start / 24000.0);
        const auto block = TempoClock::prepareBlock(zones, k);
        for (int i = start; i < start + 512; ++i)
            if (const auto e = clock.advance(block); e.sixteenthTick && i > 0)
                ticks.emplace_back(i, e.sixteenthIndex);
    }
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks[0].first, 3600, 1);
    EXPECT_EQ(ticks[0].second, 17);
}

TEST(TempoClock, LaneLengthsAreRoundedAndClamped)
{
    struct Case
    {
        int rate;
        float bpm;
        int lane;
        float length;
    };
    const Case cases[] = {
        {48000, 120, 3, 12000},  {48000, 120, 8, 96000}, {48000, 300, 0, 1200},  {8000, 300, 0, 256},
        {192000, 60, 8, 575488}, {44100, 97, 2, 9093},   {48000, 20, 8, 192000}, // tempo clamped to 60
    };
    for (const auto& c : cases)
    {
        auto zones = defaultZones();
        zones.bpm = c.bpm;
        const auto block = TempoClock::prepareBlock(zones, EngineConstants::forSampleRate(c.rate));
        EXPECT_EQ(block.laneLengths[c.lane], c.length) << c.rate << " " << c.bpm << " lane " << c.lane;
    }
}

TEST(TempoClock, AfterALoopingHostStopsTheFreeGridTicksAtItsSpacingAtOnce)
{
    // A host that loops a one-beat region 200 times gives 200 ticks more than the free increments
    // account for (and Granularity automation does the same). When it stops, the free grid must go
    // on from a phase within [0, 1): its next ticks come within one spacing, then at the spacing,
    // and the slice phase that shapes the brake stays within [0, 1).
    const auto k = EngineConstants::forSampleRate(48000);
    auto zones = defaultZones();
    zones.granularity = 4; // 32 slices per bar: a slice is 3000 samples at 120 BPM
    zones.playing = 1.0f;
    TempoClock clock;
    double quarter = 0.0;
    for (int block = 0; block < 200 * 48; ++block) // 512-sample blocks, 48 per loop of 1.024 beats
    {
        zones.beatPhase = static_cast<float>(std::fmod(quarter, 12.0));
        const auto b = TempoClock::prepareBlock(zones, k);
        for (int i = 0; i < 512; ++i)
            clock.advance(b);
        quarter = block % 48 == 47 ? 0.0 : quarter + 512 * 120.0 / 60.0 / 48000.0;
    }

    zones.playing = 0.0f;
    const auto b = TempoClock::prepareBlock(zones, k);
    std::vector<int> slices, sixteenths;
    for (int i = 0; i < 12000; ++i)
    {
        const auto e = clock.advance(b);
        ASSERT_GE(e.slicePhase, 0.0f) << i;
        ASSERT_LT(e.slicePhase, 1.0f) << i;
        if (e.sliceTick)
            slices.push_back(i);
        if (e.sixteenthTick)
            sixteenths.push_back(i);
    }
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_LT(slices[0], 3000);
    for (size_t i = 1; i < slices.size(); ++i)
        EXPECT_NEAR(slices[i] - slices[i - 1], 3000, 3);
    ASSERT_EQ(sixteenths.size(), 2u);
    EXPECT_LT(sixteenths[0], 6000);
    EXPECT_NEAR(sixteenths[1] - sixteenths[0], 6000, 3);
}

TEST(TempoClock, BlockStartChecksAloneGiveTheSameEvents)
{
    // Blocks as a host sends them: stopped, playing from a position, a jump, stopped again, playing.
    struct Block
    {
        bool playing;
        float beatPhase;
        int length;
    };
    const auto k = EngineConstants::forSampleRate(48000);
    auto zones = defaultZones();
    zones.granularity = 4.0f;
    TempoClock everySample;
    TempoClock blockStarts;
    int sample = 0;
    for (const auto& b :
         {Block{false, 0.0f, 700}, Block{true, 3.9f, 512}, Block{true, 3.95f, 300}, Block{true, 8.0f, 512},
          Block{false, 8.1f, 1000}, Block{true, 0.2f, 2000}, Block{true, 0.2f, 900}})
    {
        zones.playing = b.playing ? 1.0f : 0.0f;
        zones.beatPhase = b.beatPhase;
        const auto block = TempoClock::prepareBlock(zones, k);
        for (int i = 0; i < b.length; ++i, ++sample)
        {
            const auto e = everySample.advance(block);
            const auto f = blockStarts.advance(block, i == 0);
            ASSERT_EQ(f.sixteenthTick, e.sixteenthTick) << sample;
            ASSERT_EQ(f.sixteenthIndex, e.sixteenthIndex) << sample;
            ASSERT_EQ(f.barPhase, e.barPhase) << sample;
            ASSERT_EQ(f.previousBarPhase, e.previousBarPhase) << sample;
            ASSERT_EQ(f.sliceTick, e.sliceTick) << sample;
            ASSERT_EQ(f.slicePhase, e.slicePhase) << sample;
            ASSERT_EQ(f.thirtySecondBoundary, e.thirtySecondBoundary) << sample;
        }
    }
}

TEST(TempoClock, AStandingPositionKeepsEveryGridPastTheCountPeriod)
{
    // Some hosts report playing with a position that never moves (a held transport, a zero-length
    // loop): the count then runs on alone for as long as the session lasts. Its grids' points keep their
    // spacing across the end of a count period, and the sixteenth index steps on by one. Phase 11.5
    // takes the count's origin past the cycle's end when the period ends; the slowest increment (60 BPM
    // at 192 kHz) gives positions their coarsest samples. A stopped host's position is not counted: its
    // grids run on the accumulators, without thirty-seconds, which only the host's grid has.
    struct Case
    {
        int rate;
        float bpm;
        float granularity;
        bool playing;
        float beatPhase;
    };
    const Case cases[] = {{44100, 97.0f, 3.0f, true, 11.5f},
                          {192000, 60.0f, 1.0f, true, 5.3f},
                          {48000, 300.0f, 4.0f, true, 7.3f},
                          {48000, 120.0f, 3.0f, false, 2.0f}};
    // Near a period's end a position resolves up to two samples, so a point may come a sample early
    // or late, as it always could there.
    const double tolerance = 3.0;
    const int samples = TempoClock::countPeriod + 400000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bpm << " BPM, granularity " << c.granularity
                                        << (c.playing ? ", playing at " : ", stopped at ") << c.beatPhase);
        auto zones = defaultZones();
        zones.bpm = c.bpm;
        zones.granularity = c.granularity;
        zones.playing = c.playing ? 1.0f : 0.0f;
        zones.beatPhase = c.beatPhase;
        const auto block = TempoClock::prepareBlock(zones, EngineConstants::forSampleRate(c.rate));

        struct Grid
        {
            const char* name;
            double spacing; // samples
            bool hostOnly;
            std::vector<int> points{};
        };
        std::array<Grid, 4> grids = {{{"sixteenths", 1.0 / block.sixteenthIncrement, false},
                                      {"thirty-seconds", 0.5 / block.sixteenthIncrement, true},
                                      {"eighth triplets", 1.0 / (12.0 * block.barIncrement), false},
                                      {"slices", 1.0 / block.sliceIncrement, false}}};
        TempoClock clock;
        int previousIndex = -1;
        for (int i = 0; i < samples; ++i)
        {
            const auto e = clock.advance(block);
            const bool points[] = {e.sixteenthTick, e.thirtySecondBoundary,
                                   static_cast<int>(12.0f * e.barPhase) !=
                                       static_cast<int>(12.0f * e.previousBarPhase),
                                   e.sliceTick};
            for (std::size_t g = 0; g < grids.size(); ++g)
                if (points[g])
                    grids[g].points.push_back(i);
            if (e.sixteenthTick)
            {
                if (previousIndex >= 0)
                {
                    ASSERT_EQ(e.sixteenthIndex % 48, (previousIndex + 1) % 48) << "sample " << i;
                }
                previousIndex = e.sixteenthIndex;
            }
        }

        for (const auto& g : grids)
        {
            if (!c.playing)
            {
                if (g.hostOnly)
                {
                    EXPECT_TRUE(g.points.empty()) << g.name;
                }
                continue;
            }
            ASSERT_GE(g.points.size(), 2u) << g.name;
            EXPECT_GT(g.points.back(), samples - g.spacing - tolerance) << g.name << " stop coming";
            for (std::size_t k = 1; k < g.points.size(); ++k)
                ASSERT_NEAR(g.points[k] - g.points[k - 1], g.spacing, tolerance)
                    << g.name << " at sample " << g.points[k];
        }
    }
}
