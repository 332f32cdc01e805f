#pragma once

#include "ControlZones.h"
#include "RandomSource.h"
#include "TempoClock.h"
#include "Vectors.h"
#include "Voice.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The nine repeat lanes (1/32 … 1/1): each starts by hand, on its grid or by chance and loops its own
// interval pass after pass.
//
// The lanes are stored column-wise in vectors of four and stepped without branches, all nine together;
// flags are masks, as vector comparisons give them. Three padding lanes that never start round the
// columns up to three vectors.
class RepeatLanes
{
public:
    static constexpr int numLanes = ControlZones::numLanes;
    static constexpr std::size_t columns = 12;
    using Flags = std::array<std::int32_t, columns>;
    using Floats = std::array<float, columns>;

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
        Floats lengths; // the lanes' current lengths, latched at each start
    };

    static Block prepareBlock(const ControlZones& zones, const TempoClock::Block& clock)
    {
        Block b{};
        b.quantize = std::fmin(std::fmax(zones.quantize, 0.0f), 1.0f) > 0.5f;
        b.playing = clock.playing;
        for (std::size_t lane = 0; lane < numLanes; ++lane)
        {
            b.probability[lane] = std::fmin(std::fmax(zones.laneProb[lane], 0.0f), 1.0f);
            b.trigger[lane] = zones.laneTrig[lane];
            b.lengths[lane] = clock.laneLengths[lane];
        }
        return b;
    }

    // Steps every lane's state machine up to its read counter; the counters' increments and the start
    // positions wait for the voice selection (see finishSample).
    void advance(const Block& b, const ClockEvents& clock, const RandomSource& random)
    {
        using vec::Float4;
        using vec::Int4;
        using vec::load;
        using vec::select;

        const Flags grid = startGrids(clock);
        Flags passEndGrid = grid;
        passEndGrid[0] =
            mask(clock.thirtySecondBoundary); // grid-locked 1/32 passes restart on thirty-seconds

        const auto& startDraw = random.laneStartDraws();
        const auto& continueDraw = random.laneContinueDraws();
        const std::int32_t quantize = mask(b.quantize);
        const std::int32_t playing = mask(b.playing);
        Int4 anyActive{};

        for (std::size_t k = 0; k < groups; ++k)
        {
            const std::size_t first = 4 * k;
            const auto trigger = load<Float4>(&b.trigger[first]);
            const auto p = load<Float4>(&b.probability[first]);
            const auto g = load<Int4>(&grid[first]);

            const Int4 press = trigger > previousTrigger[k];
            previousTrigger[k] = trigger;
            const Int4 latch = (press & quantize) | pendingPress[k];
            const Int4 immediateStart = press & ~quantize;
            const Int4 chanceStart = ~active[k] & g & ~immediateStart & (load<Float4>(&startDraw[first]) < p);
            const Int4 pressFire = latch & g;
            const Int4 gridStart = chanceStart | pressFire;
            const Int4 start = immediateStart | gridStart;
            pendingPress[k] = latch & ~pressFire;

            chanceStarted[k] = select(start, chanceStart, chanceStarted[k]);
            gridLocked[k] = select(start, gridStart & playing, gridLocked[k]);
            length[k] = select(start, load<Float4>(&b.lengths[first]), length[k]);
            const Int4 candidate = start | active[k];

            const Float4 n = __builtin_convertvector(passCounter[k], Float4);
            const Int4 locked = playing & gridLocked[k];
            const Int4 endCondition =
                select(locked, load<Int4>(&passEndGrid[first]) | (n >= 2.0f * length[k]), n >= length[k]);

            Int4 isActive = candidate & ((trigger >= 0.5f) | chanceStarted[k]);
            const Int4 passEnd = isActive & endCondition;
            const Int4 endEvent = passEnd & ~start;

            // A chance run rolls again at the end of each pass.
            const Int4 stops = endEvent & chanceStarted[k] & (load<Float4>(&continueDraw[first]) >= p);
            isActive &= ~stops;
            chanceStarted[k] &= ~stops;
            active[k] = isActive;
            anyActive |= isActive & laneBits[k];

            firstPass[k] = start | (firstPass[k] & ~passEnd);
            started[k] = start;
            readCounter[k] = passCounter[k] & ~(start | endEvent);
        }

        // One bit per lane (the padding lanes never start); a bit above the nine stands for "none".
        const auto bits =
            static_cast<std::uint32_t>(anyActive[0] | anyActive[1] | anyActive[2] | anyActive[3]);
        const int lowest = std::countr_zero(bits | (1u << numLanes));
        lowestActiveLane = lowest == numLanes ? -1 : lowest;
    }

    // After the voice selection: counters move on while a lane plays or is still fading out, and a
    // lane started on this sample takes the start source as its anchor.
    void finishSample(int fadingOutVoice, std::int32_t startSource)
    {
        for (std::size_t k = 0; k < groups; ++k)
        {
            const vec::Int4 counting = active[k] | (laneIndices[k] == fadingOutVoice);
            passCounter[k] = readCounter[k] - counting; // a set mask is -1
            startPosition[k] = vec::select(started[k], vec::Int4{} + startSource, startPosition[k]);
        }
    }

    Voice voice(int index) const
    {
        return {false, at(readCounter, index), at(startPosition, index),
                static_cast<std::int32_t>(at(length, index)), at(firstPass, index) != 0};
    }

    Lane lane(int index) const
    {
        return {at(pendingPress, index) != 0,
                at(active, index) != 0,
                at(chanceStarted, index) != 0,
                at(gridLocked, index) != 0,
                at(firstPass, index) != 0,
                at(startPosition, index),
                at(length, index),
                at(passCounter, index)};
    }

    bool isActive(int index) const { return at(active, index) != 0; }

    // The shortest active interval, or -1 when none plays.
    int lowestActive() const { return lowestActiveLane; }

private:
    static constexpr std::size_t groups = columns / 4;
    using Ints = std::array<vec::Int4, groups>;
    using Reals = std::array<vec::Float4, groups>;

    static constexpr Ints laneIndices = {vec::Int4{0, 1, 2, 3}, vec::Int4{4, 5, 6, 7},
                                         vec::Int4{8, 9, 10, 11}};
    static constexpr Ints laneBits = {vec::Int4{1, 2, 4, 8}, vec::Int4{16, 32, 64, 128},
                                      vec::Int4{256, 512, 1024, 2048}};

    static std::int32_t at(const Ints& c, int index) { return c[index / 4][index % 4]; }
    static float at(const Reals& c, int index) { return c[index / 4][index % 4]; }

    static std::int32_t mask(bool condition) { return -static_cast<std::int32_t>(condition); }

    static Flags startGrids(const ClockEvents& e)
    {
        const int s = e.sixteenthIndex;
        const std::int32_t tick = mask(e.sixteenthTick);
        const auto crosses = [&e](float pointsPerBar)
        {
            return mask(static_cast<int>(pointsPerBar * e.barPhase) !=
                        static_cast<int>(pointsPerBar * e.previousBarPhase));
        };
        return {tick,
                tick,
                crosses(12.0f),
                tick & mask(s % 2 == 0),
                crosses(6.0f),
                tick & mask(s % 4 == 0),
                tick & mask(s % 6 == 0),
                tick & mask(s % 8 == 0),
                tick & mask(s % 16 == 0)}; // the padding columns never see a boundary
    }

    Reals previousTrigger{};
    Ints pendingPress{};
    Ints active{};
    Ints chanceStarted{};
    Ints gridLocked{};
    Ints firstPass{};
    Ints startPosition{};
    Reals length{};
    Ints passCounter{};
    Ints started{};
    Ints readCounter{};
    int lowestActiveLane = -1;
};
