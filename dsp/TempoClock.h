#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "RingMath.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Grid events of one sample.
struct ClockEvents
{
    bool sixteenthTick;
    int sixteenthIndex; // 0 … 48; only its divisibility by 16, 8, 6, 4 and 2 matters (48 counts as 0)
    float barPhase;
    float previousBarPhase;
    bool sliceTick;
    float slicePhase;
    bool thirtySecondBoundary; // on the host's grid only: grid-locked 1/32 passes end there while it plays

    // Whether a grid point of any kind falls on this sample, so that something may start, end or be
    // drawn on it: a sixteenth or slice tick, a triplet point (12 a bar; every point of 6 a bar is one
    // too) or a thirty-second boundary.
    bool onGridPoint() const
    {
        const bool tripletPoint =
            static_cast<int>(12.0f * barPhase) != static_cast<int>(12.0f * previousBarPhase);
        return sixteenthTick | sliceTick | tripletPoint | thirtySecondBoundary;
    }
};

// Turns tempo, host position and play state into per-sample grid events, following the host while it
// plays and free-running at the current tempo while it does not.
class TempoClock
{
public:
    static constexpr int numLanes = ControlZones::numLanes;
    static constexpr int shortestLoop = 256;

    // The count of samples since the host's position was taken starts again after this many, from an
    // origin moved on by the period (see followHost). 2^24: a float holds every count below it exactly, so
    // positions keep the bits they had when the count was a float, and none grows beyond what one
    // period reaches.
    static constexpr std::int32_t countPeriod = std::int32_t{1} << 24;
    // The host's 12-quarter-note cycle, in sixteenths. Every grid read from the position repeats within
    // it: sixteenths and their index, thirty-seconds, bars, 2 … 32 slices a bar, both triplet grids (6
    // and 12 points a bar) and the dotted quarters' 6 sixteenths. Positions taken modulo it give the
    // same events.
    static constexpr float cycle = 48.0f;

    // Values derived once per block from the zones.
    struct Block
    {
        float tempo;
        float slicesPerBar;
        float beatBase; // in sixteenths
        bool playing;
        float beatPhase;
        float sixteenthIncrement;
        float periodAdvance; // what a count period adds to the position, modulo the cycle
        float barIncrement;
        float sliceIncrement;
        float sliceLength;
        std::array<float, numLanes> laneLengths;
    };

    static Block prepareBlock(const ControlZones& zones, const EngineConstants& k)
    {
        Block b{};
        b.tempo = clampZone(zones.bpm, 60.0f, 300.0f);
        b.slicesPerBar = std::exp2(clampZone(zones.granularity, 0.0f, 4.0f) + 1.0f);
        b.beatPhase = clampZone(zones.beatPhase, 0.0f, 12.0f);
        b.beatBase = 4.0f * b.beatPhase;
        b.playing = clampZone(zones.playing, 0.0f, 1.0f) > 0.5f;
        b.sixteenthIncrement = k.sixteenthIncrementFactor * b.tempo;
        // Exact: the period is a power of two and fmod never rounds.
        b.periodAdvance = std::fmod(static_cast<float>(countPeriod) * b.sixteenthIncrement, cycle);
        b.barIncrement = k.barIncrementFactor * b.tempo;
        b.sliceIncrement = k.barIncrementFactor * (b.tempo * b.slicesPerBar);
        b.sliceLength = k.sliceLengthFactor / (b.tempo * b.slicesPerBar);
        for (std::size_t lane = 0; lane < numLanes; ++lane)
            b.laneLengths[lane] = loopLength(k.laneFactors[lane] / b.tempo, k.longestLoop);
        return b;
    }

    // An interval in samples, rounded and kept within what the rings can loop.
    static float loopLength(float samples, std::int32_t longestLoop)
    {
        const auto rounded = static_cast<std::int32_t>(samples + 0.5f);
        return static_cast<float>(rounded < shortestLoop ? shortestLoop
                                                         : (rounded > longestLoop ? longestLoop : rounded));
    }

    // blockStart says whether this is a block's first sample: only then can the position, the play
    // state or a reset be new, so later samples skip those checks.
    [[gnu::always_inline]] ClockEvents advance(const Block& b, bool blockStart = true)
    {
        bool firstSample = false;
        bool playStarts = false;
        bool restart = false;
        if (blockStart)
        {
            firstSample = !running;
            playStarts = b.playing && !wasPlaying;
            restart = b.beatPhase != lastBeat || firstSample || b.playing != wasPlaying;
            lastBeat = b.beatPhase;
            running = true;
            wasPlaying = b.playing;
        }

        ClockEvents e{};
        if (b.playing)
            followHost(b, e, firstSample || playStarts, restart);

        // The free grid runs in every state; while the host plays, its ticks take the accumulators down.
        const bool freeSixteenthTick = freeSixteenth + b.sixteenthIncrement >= 1.0f;
        const bool freeSliceTick = freeSlice + b.sliceIncrement >= 1.0f;
        if (!b.playing)
        {
            e.sixteenthTick = freeSixteenthTick;
            e.sixteenthIndex = freeSixteenthCounter + 1;
            e.sliceTick = freeSliceTick;
        }
        freeSixteenth = keepInUnit(freeSixteenth + b.sixteenthIncrement - (e.sixteenthTick ? 1.0f : 0.0f));
        if (e.sixteenthTick)
            freeSixteenthCounter =
                freeSixteenthCounter + 1 >= 48 ? freeSixteenthCounter - 47 : freeSixteenthCounter + 1;

        const float previousFreeBar = freeBar;
        freeBar += b.barIncrement;
        if (freeBar >= 1.0f)
            freeBar -= 1.0f;
        freeSlice = keepInUnit(freeSlice + b.sliceIncrement - (e.sliceTick ? 1.0f : 0.0f));
        if (!b.playing)
        {
            e.barPhase = freeBar;
            e.previousBarPhase = previousFreeBar;
            e.slicePhase = freeSlice;
        }
        return e;
    }

private:
    // The grid while the host plays, from its position. The host writes its position once per block; the
    // count extrapolates it sample by sample. It restarts on a new position, on the first sample after a
    // reset and when play starts, so a stale count never pushes the grid ahead. A position that stands
    // still never restarts it: at the end of each period the count's origin moves on by the period,
    // within the cycle, and the count starts again from 0. While the host is stopped nothing reads the
    // position, and the count rests.
    void followHost(const Block& b, ClockEvents& e, bool takePhasesAfresh, bool restart)
    {
        const std::int32_t nextCount = beatCount + 1;
        const bool periodEnds = nextCount == countPeriod;
        const float movedOrigin = intoCycle(countOrigin + b.periodAdvance);
        countOrigin = restart ? b.beatBase : (periodEnds ? movedOrigin : countOrigin);
        beatCount = (restart || periodEnds) ? 0 : nextCount;

        const float position = countOrigin + static_cast<float>(beatCount) * b.sixteenthIncrement;
        const float fraction = position - floorNonNegative(position); // positions are never negative
        const float hostBar = fractionOf(position * 0.0625f);
        const float hostSlice = fractionOf((b.slicesPerBar * 0.0625f) * position);

        // Grid points are crossings from the previous sample's host phases. After a reset, and when
        // play starts, those are zeros or where the host last played, not where it is now: take them as
        // this sample's, so nothing fires off the grid and the next point fires on time.
        if (takePhasesAfresh)
        {
            sixteenthFraction = fraction;
            hostBarPhase = hostBar;
            hostSlicePhase = hostSlice;
        }

        e.sixteenthTick = fraction < sixteenthFraction;
        e.sixteenthIndex = wrapNonNegative(static_cast<int>(position), 48);
        e.barPhase = hostBar;
        e.previousBarPhase = hostBarPhase;
        hostBarPhase = hostBar;
        e.sliceTick = hostSlice < hostSlicePhase;
        e.slicePhase = hostSlice;
        hostSlicePhase = hostSlice;
        e.thirtySecondBoundary =
            static_cast<int>(2.0f * fraction) != static_cast<int>(2.0f * sixteenthFraction);
        sixteenthFraction = fraction;
    }

    static float fractionOf(float x) { return x - floorNonNegative(x); }

    // A sum of two positions within the cycle (the host's may be its end, 48) taken back into it. The
    // subtraction is exact for any sum up to twice the cycle.
    static float intoCycle(float x) { return x >= cycle ? x - cycle : x; }

    // While the host plays, its ticks (not the accumulators' own overflow) take the free accumulators
    // down. Loops, position jumps and Granularity changes give ticks that the increments do not match,
    // so without this the accumulators would drift without bound and, when the host stops, the free
    // grid would stall (far below 0) or tick every sample (far above 1), and the brake curve
    // (1 - slice phase)^2 would run away. One step moves an accumulator by less than 1, so a single
    // correction keeps it in [0, 1); without host play it never applies.
    static float keepInUnit(float x)
    {
        x = x < 0.0f ? x + 1.0f : x;
        return x >= 1.0f ? x - 1.0f : x;
    }

    float lastBeat = 0.0f;
    std::int32_t beatCount = 0; // samples since the origin, below countPeriod
    float countOrigin = 0.0f;   // the position, in sixteenths, where beatCount is 0
    bool running = false;
    bool wasPlaying = false;
    float sixteenthFraction = 0.0f;
    float freeSixteenth = 0.0f;
    int freeSixteenthCounter = 0;
    float hostBarPhase = 0.0f;
    float freeBar = 0.0f;
    float hostSlicePhase = 0.0f;
    float freeSlice = 0.0f;
};
