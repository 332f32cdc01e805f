#pragma once

#include "ControlZones.h"
#include "RandomSource.h"
#include "TempoClock.h"
#include "Voice.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The nine repeat lanes (1/32 … 1/1): each starts by hand, on its grid or by chance and loops its own
// interval pass after pass.
//
// The lanes are stored column-wise and stepped without branches, all nine together, so the compiler
// can run them side by side in vector registers; flags are integer masks for the same reason. Three
// padding lanes that never start round the columns up to a multiple of four.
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
        const Flags grid = startGrids(clock);
        Flags passEndGrid = grid;
        passEndGrid[0] =
            mask(clock.thirtySecondBoundary); // grid-locked 1/32 passes restart on thirty-seconds

        const auto& startDraw = random.laneStartDraws();
        const auto& continueDraw = random.laneContinueDraws();
        const std::int32_t quantize = mask(b.quantize);
        const std::int32_t playing = mask(b.playing);

        for (std::size_t i = 0; i < columns; ++i)
        {
            const float trigger = b.trigger[i];
            const float p = b.probability[i];

            const std::int32_t press = mask(trigger > previousTrigger[i]);
            previousTrigger[i] = trigger;
            const std::int32_t latch = (press & quantize) | pendingPress[i];
            const std::int32_t immediateStart = press & ~quantize;
            const std::int32_t chanceStart = ~active[i] & grid[i] & ~immediateStart & mask(startDraw[i] < p);
            const std::int32_t pressFire = latch & grid[i];
            const std::int32_t gridStart = chanceStart | pressFire;
            const std::int32_t start = immediateStart | gridStart;
            pendingPress[i] = latch & ~pressFire;

            chanceStarted[i] = select(start, chanceStart, chanceStarted[i]);
            gridLocked[i] = select(start, gridStart & playing, gridLocked[i]);
            length[i] = std::bit_cast<float>(select(start, std::bit_cast<std::int32_t>(b.lengths[i]),
                                                    std::bit_cast<std::int32_t>(length[i])));
            const std::int32_t candidate = start | active[i];

            const auto n = static_cast<float>(passCounter[i]);
            const std::int32_t locked = playing & gridLocked[i];
            const std::int32_t endCondition =
                select(locked, passEndGrid[i] | mask(n >= 2.0f * length[i]), mask(n >= length[i]));

            std::int32_t isActive = candidate & (mask(trigger >= 0.5f) | chanceStarted[i]);
            const std::int32_t passEnd = isActive & endCondition;
            const std::int32_t endEvent = passEnd & ~start;

            // A chance run rolls again at the end of each pass.
            const std::int32_t stops = endEvent & chanceStarted[i] & mask(continueDraw[i] >= p);
            isActive &= ~stops;
            chanceStarted[i] &= ~stops;
            active[i] = isActive;

            firstPass[i] = start | (firstPass[i] & ~passEnd);
            started[i] = start;
            readCounter[i] = passCounter[i] & ~(start | endEvent);
        }
    }

    // After the voice selection: counters move on while a lane plays or is still fading out, and a
    // lane started on this sample takes the start source as its anchor.
    void finishSample(int fadingOutVoice, std::int32_t startSource)
    {
        for (std::size_t i = 0; i < columns; ++i)
        {
            const std::int32_t counting = active[i] | mask(static_cast<int>(i) == fadingOutVoice);
            passCounter[i] = readCounter[i] - counting; // a set mask is -1
            startPosition[i] = select(started[i], startSource, startPosition[i]);
        }
    }

    Voice voice(int index) const
    {
        const auto i = static_cast<std::size_t>(index);
        return {false, readCounter[i], startPosition[i], static_cast<std::int32_t>(length[i]),
                firstPass[i] != 0};
    }

    Lane lane(int index) const
    {
        const auto i = static_cast<std::size_t>(index);
        return {pendingPress[i] != 0,
                active[i] != 0,
                chanceStarted[i] != 0,
                gridLocked[i] != 0,
                firstPass[i] != 0,
                startPosition[i],
                length[i],
                passCounter[i]};
    }

    bool isActive(int index) const { return active[static_cast<std::size_t>(index)] != 0; }

    // The shortest active interval, or -1 when none plays.
    int lowestActive() const
    {
        for (std::size_t i = 0; i < numLanes; ++i)
            if (active[i] != 0)
                return static_cast<int>(i);
        return -1;
    }

private:
    // Flags are masks, all bits set or none: what a vector comparison yields, so the loop above needs no
    // conversions. select picks a where the mask is set, else b.
    static std::int32_t mask(bool condition) { return -static_cast<std::int32_t>(condition); }
    static std::int32_t select(std::int32_t m, std::int32_t a, std::int32_t b) { return (a & m) | (b & ~m); }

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

    Floats previousTrigger{};
    Flags pendingPress{};
    Flags active{};
    Flags chanceStarted{};
    Flags gridLocked{};
    Flags firstPass{};
    Flags startPosition{};
    Floats length{};
    Flags passCounter{};
    Flags started{};
    Flags readCounter{};
};
