#pragma once

#include "ControlZones.h"
#include "RandomSource.h"
#include "TempoClock.h"
#include "Vectors.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// The nine repeat lanes (1/32 … 1/1): each starts by hand, on its grid or by chance and loops its own
// interval pass after pass.
//
// All nine step together. Their flags are bit sets, bit i for lane i, so that one integer operation
// serves every lane; counters, lengths and the comparisons on them are columns in vectors of four, with
// three padding lanes that never start rounding them up to three vectors. Starts and pass ends are rare
// (a lane's grid point at most), so the columns they change are written only on samples that have one.
class RepeatLanes
{
public:
    static constexpr int numLanes = ControlZones::numLanes;
    static constexpr std::size_t columns = 12;
    using Floats = std::array<float, columns>;
    using Lengths = std::array<std::int32_t, columns>;

    // One lane's record, as tests and the voice selection read it.
    struct Lane
    {
        bool pendingPress;
        bool active;
        bool chanceStarted;
        bool gridLocked;
        bool firstPass;
        std::int32_t start;
        float length;
        std::int32_t passCounter;
    };

    struct Block
    {
        std::int32_t quantize;
        std::int32_t playing;
        Floats probability;
        Floats trigger;
        Lengths lengths; // the lanes' current lengths, latched at each start
    };

    static Block prepareBlock(const ControlZones& zones, const TempoClock::Block& clock)
    {
        Block b{};
        b.quantize = clampZone(zones.quantize, 0.0f, 1.0f) > 0.5f;
        b.playing = clock.playing;
        for (std::size_t lane = 0; lane < numLanes; ++lane)
        {
            b.probability[lane] = clampZone(zones.laneProb[lane], 0.0f, 1.0f);
            b.trigger[lane] = zones.laneTrig[lane];
            b.lengths[lane] = static_cast<std::int32_t>(clock.laneLengths[lane]); // whole numbers
        }
        return b;
    }

    // Before a block's first sample. The triggers hold for the block, so a press (a trigger higher than
    // the sample before) can only fall on its first sample, and held stays as it is throughout.
    void beginBlock(const Block& b)
    {
        blockPress = 0;
        blockHeld = 0;
        for (std::size_t k = 0; k < groups; ++k)
        {
            const std::size_t first = 4 * k;
            const auto trigger = vec::load<vec::Float4>(&b.trigger[first]);
            blockPress |= vec::bitsOf(trigger > previousTrigger[k]) << first;
            previousTrigger[k] = trigger;
            blockHeld |= vec::bitsOf(trigger >= 0.5f) << first;
        }
    }

    // Steps every lane's state machine up to its read counter; the counters' increments and the start
    // positions wait for the voice selection (see finishSample).
    void advance(const Block& b, const ClockEvents& clock, const RandomSource& random)
    {
        using vec::bitsOf;
        using vec::Float4;
        using vec::Int4;
        using vec::load;

        const LaneSet grid = startGrid(clock);
        // Grid-locked 1/32 passes restart on thirty-seconds.
        const LaneSet passEndGrid = (grid & ~LaneSet{1}) | LaneSet{clock.thirtySecondBoundary};
        const LaneSet quantize = everyLane(b.quantize != 0);
        const LaneSet playing = everyLane(b.playing != 0);

        const auto& startDraw = random.laneStartDraws();
        const auto& continueDraw = random.laneContinueDraws();
        const LaneSet press = blockPress;
        blockPress = 0;
        const LaneSet held = blockHeld;
        LaneSet startRoll = 0;
        LaneSet stopRoll = 0;
        for (std::size_t k = 0; k < groups; ++k)
        {
            const std::size_t first = 4 * k;
            const auto p = load<Float4>(&b.probability[first]);
            startRoll |= bitsOf(load<Float4>(&startDraw[first]) < p) << first;
            stopRoll |= bitsOf(load<Float4>(&continueDraw[first]) >= p) << first;
        }

        const LaneSet latch = (press & quantize) | pendingPress;
        const LaneSet immediateStart = press & ~quantize;
        const LaneSet chanceStart = ~active & grid & ~immediateStart & startRoll;
        const LaneSet pressFire = latch & grid;
        const LaneSet gridStart = chanceStart | pressFire;
        const LaneSet start = immediateStart | gridStart;
        pendingPress = latch & ~pressFire;
        chanceStarted = select(start, chanceStart, chanceStarted);
        gridLocked = select(start, gridStart & playing, gridLocked);

        if (start != 0)
            for (std::size_t k = 0; k < groups; ++k)
                length[k] = vec::select(vec::maskOf(start, static_cast<int>(k)),
                                        load<Int4>(&b.lengths[4 * k]), length[k]);
        LaneSet shortOfLength = 0;
        LaneSet shortOfTwoLengths = 0;
        for (std::size_t k = 0; k < groups; ++k)
        {
            const std::size_t first = 4 * k;
            shortOfLength |= bitsOf(length[k] > counter[k]) << first;
            shortOfTwoLengths |= bitsOf(length[k] + length[k] > counter[k]) << first;
        }
        const LaneSet passLength = ~shortOfLength;
        const LaneSet twoPassLengths = ~shortOfTwoLengths;

        const LaneSet endCondition = select(playing & gridLocked, passEndGrid | twoPassLengths, passLength);
        LaneSet isActive = (start | active) & (held | chanceStarted);
        const LaneSet passEnd = isActive & endCondition;
        const LaneSet endEvent = passEnd & ~start;

        // A chance run rolls again at the end of each pass.
        const LaneSet stops = endEvent & chanceStarted & stopRoll;
        isActive &= ~stops;
        chanceStarted &= ~stops;
        active = isActive;

        firstPass = start | (firstPass & ~passEnd);
        started = start;
        const LaneSet restart = start | endEvent;
        if (restart != 0)
            for (std::size_t k = 0; k < groups; ++k)
            {
                // A pass that ended takes its overrun along; a start has none.
                overrun[k] = vec::select(
                    vec::maskOf(endEvent, static_cast<int>(k)), counter[k] - length[k],
                    vec::select(vec::maskOf(start, static_cast<int>(k)), vec::Int4{}, overrun[k]));
                counter[k] &= ~vec::maskOf(restart, static_cast<int>(k));
            }
        counted = 0;
    }

    // After the voice selection: counters move on while a lane plays, and a lane started on this sample
    // takes the start source as its anchor.
    void finishSample(std::int32_t startSource)
    {
        counted = active;
        for (std::size_t k = 0; k < groups; ++k)
            counter[k] -= vec::maskOf(counted, static_cast<int>(k)); // a set mask is -1
        if (started != 0)
            for (std::size_t k = 0; k < groups; ++k)
                startPosition[k] = vec::select(vec::maskOf(started, static_cast<int>(k)),
                                               vec::Int4{} + startSource, startPosition[k]);
    }

    // A sample without a press, a grid point or a pass at its end: the lanes that play count on and
    // nothing else changes, as advance and finishSample would leave them.
    void countSample()
    {
        started = 0;
        counted = active;
        if (active != 0)
            for (std::size_t k = 0; k < groups; ++k)
                counter[k] -= vec::maskOf(active, static_cast<int>(k)); // a set mask is -1
    }

    // How many samples after this one the next pass can end at the earliest: on the sample that finds a
    // playing lane's counter at its length, or at twice its length for a lane locked to the grid while
    // the host plays (its grid points end it sooner). noPassEnd while no lane plays.
    static constexpr int noPassEnd = 1 << 30;
    int samplesToPassEnd(const Block& b) const
    {
        const LaneSet lockedWhilePlaying = gridLocked & everyLane(b.playing != 0);
        vec::Int4 nearest = vec::Int4{} + noPassEnd;
        for (std::size_t k = 0; k < groups; ++k)
        {
            const vec::Int4 limit = vec::select(vec::maskOf(lockedWhilePlaying, static_cast<int>(k)),
                                                length[k] + length[k], length[k]);
            const vec::Int4 remaining = limit - counter[k] + 1;
            nearest = vec::select(vec::maskOf(active, static_cast<int>(k)) & (remaining < nearest), remaining,
                                  nearest);
        }
        const int soonest = std::min(std::min(nearest[0], nearest[1]), std::min(nearest[2], nearest[3]));
        return std::max(soonest, 1);
    }

    // The counter this sample reads: before finishSample the stored one, after it the one before the
    // increment.
    Voice voice(int index) const
    {
        return {false,
                at(counter, index) - has(counted, index),
                at(startPosition, index),
                at(length, index),
                has(firstPass, index),
                at(overrun, index)};
    }

    Lane lane(int index) const
    {
        return {has(pendingPress, index),
                has(active, index),
                has(chanceStarted, index),
                has(gridLocked, index),
                has(firstPass, index),
                at(startPosition, index),
                static_cast<float>(at(length, index)),
                at(counter, index)};
    }

    bool isActive(int index) const { return has(active, index); }

    // Bit i for lane i when it started on this sample.
    std::uint32_t startedLanes() const { return started; }

    // The shortest active interval, or -1 when none plays.
    int lowestActive() const
    {
        const int lowest = std::countr_zero(active | LaneSet{1} << numLanes);
        return lowest == numLanes ? -1 : lowest;
    }

private:
    using LaneSet = std::uint32_t;
    static constexpr std::size_t groups = columns / 4;
    using Ints = std::array<vec::Int4, groups>;
    using Reals = std::array<vec::Float4, groups>;

    static LaneSet everyLane(bool condition) { return condition ? ~LaneSet{0} : 0; }
    // a where the set has a lane, else b.
    static LaneSet select(LaneSet set, LaneSet a, LaneSet b) { return (a & set) | (b & ~set); }

    static bool has(LaneSet set, int index) { return ((set >> index) & 1) != 0; }
    static std::int32_t at(const Ints& c, int index)
    {
        const auto i =
            static_cast<std::size_t>(index); // unsigned: the division and remainder become a shift and a mask
        return c[i / 4][i % 4];
    }

    // The lanes on a grid point of theirs on the sixteenth ticks, by sixteenth index 0 … 48: the sixteenth
    // lanes on every tick, the others every 2, 4, 6, 8 and 16 sixteenths. The triplet lanes (2 and 4)
    // keep their own grids.
    static constexpr std::array<LaneSet, 49> sixteenthGrids = []
    {
        std::array<LaneSet, 49> g{};
        const std::array<int, numLanes> every = {1, 1, 0, 2, 0, 4, 6, 8, 16};
        for (std::size_t s = 0; s < g.size(); ++s)
            for (std::size_t lane = 0; lane < every.size(); ++lane)
                if (every[lane] != 0 && static_cast<int>(s) % every[lane] == 0)
                    g[s] |= LaneSet{1} << lane;
        return g;
    }();

    static LaneSet startGrid(const ClockEvents& e)
    {
        // Both triplet grids' points (12 and 6 a bar) of this and the previous bar phase, side by side;
        // a grid is crossed where the two whole parts differ: bit 0 for 12 a bar, bit 2 for 6.
        const vec::Float4 points =
            vec::Float4{e.barPhase, e.previousBarPhase, e.barPhase, e.previousBarPhase} *
            vec::Float4{12.0f, 12.0f, 6.0f, 6.0f};
        const vec::Int4 whole = __builtin_convertvector(points, vec::Int4);
        const LaneSet crossed = vec::bitsOf(whole != __builtin_shufflevector(whole, whole, 1, 0, 3, 2));
        const LaneSet ticked = sixteenthGrids[static_cast<std::size_t>(e.sixteenthIndex)];
        return (e.sixteenthTick ? ticked : 0) | (crossed & 5) << 2; // lanes 2 (1/8T) and 4 (1/4T)
    }

    Reals previousTrigger{};
    LaneSet blockPress = 0;
    LaneSet blockHeld = 0;
    LaneSet pendingPress = 0;
    LaneSet active = 0;
    LaneSet chanceStarted = 0;
    LaneSet gridLocked = 0;
    LaneSet firstPass = 0;
    LaneSet started = 0;
    Ints startPosition{};
    Ints length{};
    Ints overrun{};      // of each lane's last pass: its samples minus its length
    Ints counter{};      // how far into its pass each lane is, after finishSample's increment
    LaneSet counted = 0; // the lanes finishSample incremented; none between advance and finishSample
};
