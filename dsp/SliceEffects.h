#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "RandomSource.h"
#include "RingMath.h"
#include "TempoClock.h"
#include "Vectors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Slice by slice, by chance or by a held button: play normally, slow down like a tape, stop (a tape
// brake to silence over the slice, or a cut), and, independently, play the slice just heard backwards.
// Every slice boundary crossfades over 128 samples from the previous slice's processing.
class SliceEffects
{
public:
    using Ring = std::vector<vec::Float2>; // the tape and reverse rings of stereo samples, as long as the
                                           // constants say
    static constexpr float rampStep = 1.0f / 128.0f;

    enum Mode
    {
        normal = 0,
        slowed = 1,
        stopped = 2
    };

    struct Block
    {
        RingLength ring; // the tape and reverse rings'
        float slowSpeed;
        bool brake;
        bool slowPressed;
        bool stopPressed;
        float slowProbability;
        float stopProbability;
        float reverseProbability;
    };

    // A stereo DC blocker for each of the two tape readers: the current reader's in the low half, the
    // old one's in the high half.
    struct Blockers
    {
        vec::Float4 input{};
        vec::Float4 output{};
    };

    // Where a tape reader reads this sample, the same for both channels.
    struct ReaderTap
    {
        std::size_t index = 0;
        std::size_t next = 0;
        float fraction = 0.0f;
        bool behindLivePoint = false;
    };

    // This sample's reads, shared by both channels: handed from decide to process as a value, not kept,
    // so that nothing of it is stored between samples.
    struct Reads
    {
        ReaderTap current;
        ReaderTap old;
        vec::Float4 fractions; // the current reader's twice, then the old one's
        float brakeGain;
        std::size_t currentReverse;
        std::size_t oldReverse;
    };

    static Block prepareBlock(const ControlZones& zones, const EngineConstants& k)
    {
        const auto unit = [](float v) { return clampZone(v, 0.0f, 1.0f); };
        Block b{};
        b.ring = k.tapeRing;
        b.slowSpeed = 1.0f - 0.565f * unit(zones.slowAmount);
        b.brake = unit(zones.stopMode) > 0.5f;
        b.slowPressed = zones.slow > 0.5f;
        b.stopPressed = zones.stop > 0.5f;
        b.slowProbability = unit(zones.slowProb);
        b.stopProbability = unit(zones.stopProb);
        b.reverseProbability = unit(zones.reverseProb);
        return b;
    }

    // Per sample, shared by both channels: the slice's mode, speeds, brake curve, pointers and ramps. The
    // draws are read on ticks only.
    Reads decide(const Block& b, const ClockEvents& clock, const RandomSource& random, std::int32_t w2)
    {
        brake = b.brake;
        Reads r;
        const bool tick = clock.sliceTick;
        int drawn = normal;
        if (tick)
        {
            // Both rolls, combined without branches: their outcomes are random, so a branch on them would be
            // mispredicted most of the time.
            const bool stopDrawn = (random.draw(RandomSource::stop) < b.stopProbability) | b.stopPressed;
            const bool slowDrawn = b.slowPressed | (random.draw(RandomSource::slow) < b.slowProbability);
            drawn = stopped * stopDrawn + slowed * (slowDrawn & !stopDrawn);
            previousMode = mode;
            mode = drawn;
            oldSpeed = speed;
            speed = (drawn == slowed && b.slowSpeed < 1.0f) ? b.slowSpeed : 1.0f;
        }

        const float remaining = 1.0f - clock.slicePhase;
        r.brakeGain = previousMode != stopped ? remaining * remaining : 0.0f;

        if (tick)
        {
            oldTapePointer = tapePointer;
            // A brake that already ended stays where it stopped.
            if (!(brake && drawn == stopped && previousMode == stopped))
                tapePointer = static_cast<float>(w2);
        }
        r.current = readerTap(tapePointer, w2, b.ring);
        r.old = readerTap(oldTapePointer, w2, b.ring);
        r.fractions = vec::Float4{r.current.fraction, r.current.fraction, r.old.fraction, r.old.fraction};
        tapePointer += (brake && mode == stopped) ? r.brakeGain : speed;
        oldTapePointer += (brake && previousMode == stopped) ? 0.0f : oldSpeed;
        sliceRamp = tick ? rampStep : std::min(sliceRamp + rampStep, 1.0f);

        if (tick)
        {
            oldReverse = reverse;
            reverse = random.draw(RandomSource::reverse) < b.reverseProbability && drawn != stopped;
            oldReversePointer = reversePointer;
            reversePointer = static_cast<std::size_t>(w2);
        }
        r.currentReverse = reversePointer;
        r.oldReverse = oldReversePointer;
        reversePointer = back(reversePointer, b.ring.length);
        oldReversePointer = back(oldReversePointer, b.ring.length);
        return r;
    }

    // Both tape readers at the write position at normal speed, in a normal slice after a normal one, and
    // nothing reversed: until the next slice tick the stage plays its input through (see playPlain),
    // whatever its crossfade, which fades between equal reads. The readers stay on the write position,
    // step for step, while their pointers count whole samples exactly: below 2^23 they do for millions of
    // samples.
    bool isPlain(std::int32_t w2, const Block& b) const
    {
        const auto atWritePosition = [w2, &b](float pointer)
        {
            const ReaderTap tap = readerTap(pointer, w2, b.ring);
            return pointer < 0x1p23f && tap.fraction == 0.0f && tap.index == static_cast<std::size_t>(w2) &&
                   !tap.behindLivePoint;
        };
        return mode == normal && previousMode == normal && speed == 1.0f && oldSpeed == 1.0f && !reverse &&
               !oldReverse && atWritePosition(tapePointer) && atWritePosition(oldTapePointer);
    }

    // A sample while isPlain holds and no slice ticks, for a finite y other than -0 (as the silent voice
    // player gives): what decide and process give on it, but for the pointers and the crossfade, which
    // passPlain moves on after the run. Both readers read the sample just written and the next at weight
    // 0, so only their DC blockers have work; each crossfade then adds (y - y) times its share, +0, which
    // leaves y as it is.
    static vec::Float2 playPlain(vec::Float2 y, std::int32_t w2, const Block& b, Ring& tape, Ring& reversed,
                                 Blockers& c)
    {
        const auto writeIndex = static_cast<std::size_t>(w2);
        tape[writeIndex] = y;
        const vec::Float2 next = tape[static_cast<std::size_t>(nextPosition(w2, b.ring.length))];
        const vec::Float4 a = vec::join(next, next) * 0.0f + vec::join(y, y);
        c.output = a - c.input + 0.995f * c.output;
        c.input = a;
        reversed[writeIndex] = y;
        return y;
    }

    // After playPlain's samples: the pointers and the crossfade where decide would have taken them one by
    // one. The tape pointers hold whole numbers below 2^24 and the crossfade multiples of its step, so
    // the sums are exact.
    void passPlain(int samples, const Block& b)
    {
        tapePointer += static_cast<float>(samples);
        oldTapePointer += static_cast<float>(samples);
        sliceRamp = std::min(sliceRamp + static_cast<float>(samples) * rampStep, 1.0f);
        const auto back = [samples, &b](std::size_t position) {
            return static_cast<std::size_t>(
                wrapOnce(static_cast<std::int32_t>(position) - samples, b.ring.length));
        };
        reversePointer = back(reversePointer);
        oldReversePointer = back(oldReversePointer);
    }

    // A stereo repeat-stage sample through tape and reverse.
    vec::Float2 process(const Reads& r, vec::Float2 y, std::int32_t w2, Ring& tape, Ring& reversed,
                        Blockers& c) const
    {
        tape[static_cast<std::size_t>(w2)] = y;
        // Both readers' fractional reads and DC blockers run every sample, side by side.
        const vec::Float4 a = vec::join(tape[r.current.next], tape[r.old.next]) * r.fractions +
                              vec::join(tape[r.current.index], tape[r.old.index]) * (1.0f - r.fractions);
        const vec::Float4 d = a - c.input + 0.995f * c.output;
        c.input = a;
        c.output = d;
        const vec::Float2 now = readerOutput(y, vec::low(a), vec::low(d), r.current, mode, r.brakeGain);
        const vec::Float2 before = readerOutput(y, vec::high(a), vec::high(d), r.old, previousMode, 0.0f);
        const vec::Float2 z = now + (before - now) * (1.0f - sliceRamp);

        reversed[static_cast<std::size_t>(w2)] = z;
        const vec::Float2 forward = reverse ? reversed[r.currentReverse] : z;
        const vec::Float2 oldForward = oldReverse ? reversed[r.oldReverse] : z;
        return forward + (oldForward - forward) * (1.0f - sliceRamp);
    }

private:
    static std::size_t back(std::size_t position, std::int32_t ringLength)
    {
        return static_cast<std::size_t>(previousPosition(static_cast<std::int32_t>(position), ringLength));
    }

    static ReaderTap readerTap(float pointer, std::int32_t w2, const RingLength& ring)
    {
        const float whole = floorNonNegative(pointer); // pointers start at a write position and only grow
        const std::int32_t i = ring.wrap(static_cast<std::int32_t>(whole));
        return {static_cast<std::size_t>(i), static_cast<std::size_t>(nextPosition(i, ring.length)),
                pointer - whole, pointer < static_cast<float>(w2) - 0.5f};
    }

    // What the slice's mode makes of a reader's fractional read a and its DC-blocked form d.
    vec::Float2 readerOutput(vec::Float2 y, vec::Float2 a, vec::Float2 d, const ReaderTap& tap, int sliceMode,
                             float gain) const
    {
        if (sliceMode != stopped)
            return (sliceMode == slowed || tap.behindLivePoint) ? a : y;
        return brake ? d * gain : vec::Float2{};
    }

    // Shared state, kept between samples.
    int mode = normal;
    int previousMode = normal;
    float speed = 1.0f;
    float oldSpeed = 1.0f;
    // Taken to the write position on a slice tick (an ended brake holds its own) and moved on at most a
    // sample per sample, and the clock ticks slices in every transport state: the pointers stay within a
    // slice or two past the ring, below 2^21, where a float still resolves an eighth of a sample.
    float tapePointer = 0.0f;
    float oldTapePointer = 0.0f;
    float sliceRamp = 0.0f; // both crossfades', the tape readers' and the reverse reads': both start on ticks
    bool reverse = false;
    bool oldReverse = false;
    // Kept wrapped: they only ever step back one position.
    std::size_t reversePointer = 0;
    std::size_t oldReversePointer = 0;

    bool brake = false; // the block's Stop Mode
};
