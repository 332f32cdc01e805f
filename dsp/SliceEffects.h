#pragma once

#include "ControlZones.h"
#include "RandomSource.h"
#include "RingMath.h"
#include "TempoClock.h"
#include "Vectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Slice by slice, by chance or by a held button: play normally, slow down like a tape, stop (a tape
// brake to silence over the slice, or a cut), and, independently, play the slice just heard backwards.
// Every slice boundary crossfades over 128 samples from the previous slice's processing.
class SliceEffects
{
public:
    static constexpr int ringLength = 768000;         // 4 s at 192 kHz
    using Ring = std::array<vec::Float2, ringLength>; // stereo samples
    static constexpr float rampStep = 1.0f / 128.0f;

    enum Mode
    {
        normal = 0,
        slowed = 1,
        stopped = 2
    };

    struct Block
    {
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

    static Block prepareBlock(const ControlZones& zones)
    {
        const auto unit = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
        Block b{};
        b.slowSpeed = 1.0f - 0.565f * unit(zones.slowAmount);
        b.brake = unit(zones.stopMode) > 0.5f;
        b.slowPressed = zones.slow > 0.5f;
        b.stopPressed = zones.stop > 0.5f;
        b.slowProbability = unit(zones.slowProb);
        b.stopProbability = unit(zones.stopProb);
        b.reverseProbability = unit(zones.reverseProb);
        return b;
    }

    // Per sample, shared by both channels: the slice's mode, speeds, brake curve, pointers and ramps.
    void decide(const Block& b, const ClockEvents& clock, const RandomSource& random, std::int32_t w2)
    {
        brake = b.brake;
        // Both rolls every sample, combined without branches: their outcomes are random, so a branch on
        // them would be mispredicted most of the time.
        const bool stopDrawn = (random.draw(RandomSource::stop) < b.stopProbability) | b.stopPressed;
        const bool slowDrawn = b.slowPressed | (random.draw(RandomSource::slow) < b.slowProbability);
        const int drawn = stopped * stopDrawn + slowed * (slowDrawn & !stopDrawn);

        const bool tick = clock.sliceTick;
        if (tick)
        {
            previousMode = mode;
            mode = drawn;
            oldSpeed = speed;
            speed = (drawn == slowed && b.slowSpeed < 1.0f) ? b.slowSpeed : 1.0f;
        }

        const float remaining = 1.0f - clock.slicePhase;
        brakeGain = previousMode != stopped ? remaining * remaining : 0.0f;

        if (tick)
        {
            oldTapePointer = tapePointer;
            // A brake that already ended stays where it stopped.
            if (!(brake && drawn == stopped && previousMode == stopped))
                tapePointer = static_cast<float>(w2);
        }
        current = readerTap(tapePointer, w2);
        old = readerTap(oldTapePointer, w2);
        fractions = vec::Float4{current.fraction, current.fraction, old.fraction, old.fraction};
        tapePointer += (brake && mode == stopped) ? brakeGain : speed;
        oldTapePointer += (brake && previousMode == stopped) ? 0.0f : oldSpeed;
        sliceRamp = tick ? rampStep : std::min(sliceRamp + rampStep, 1.0f);

        if (tick)
        {
            oldReverse = reverse;
            reverse = random.draw(RandomSource::reverse) < b.reverseProbability && drawn != stopped;
            oldReversePointer = reversePointer;
            reversePointer = static_cast<std::size_t>(w2);
        }
        currentReverse = reversePointer;
        oldReverseRead = oldReversePointer;
        reversePointer = back(reversePointer);
        oldReversePointer = back(oldReversePointer);
        reverseRamp = tick ? rampStep : std::min(reverseRamp + rampStep, 1.0f);
    }

    // A stereo repeat-stage sample through tape and reverse.
    vec::Float2 process(vec::Float2 y, std::int32_t w2, Ring& tape, Ring& reversed, Blockers& c) const
    {
        tape[static_cast<std::size_t>(w2)] = y;
        // Both readers' fractional reads and DC blockers run every sample, side by side.
        const vec::Float4 a = vec::join(tape[current.next], tape[old.next]) * fractions +
                              vec::join(tape[current.index], tape[old.index]) * (1.0f - fractions);
        const vec::Float4 d = a - c.input + 0.995f * c.output;
        c.input = a;
        c.output = d;
        const vec::Float2 now = readerOutput(y, vec::low(a), vec::low(d), current, mode, brakeGain);
        const vec::Float2 before = readerOutput(y, vec::high(a), vec::high(d), old, previousMode, 0.0f);
        const vec::Float2 z = now + (before - now) * (1.0f - sliceRamp);

        reversed[static_cast<std::size_t>(w2)] = z;
        const vec::Float2 forward = reverse ? reversed[currentReverse] : z;
        const vec::Float2 oldForward = oldReverse ? reversed[oldReverseRead] : z;
        return forward + (oldForward - forward) * (1.0f - reverseRamp);
    }

private:
    static std::size_t back(std::size_t position)
    {
        return static_cast<std::size_t>(previousPosition(static_cast<std::int32_t>(position), ringLength));
    }

    // Where a tape reader reads this sample, the same for both channels.
    struct ReaderTap
    {
        std::size_t index = 0;
        std::size_t next = 0;
        float fraction = 0.0f;
        bool behindLivePoint = false;
    };

    static ReaderTap readerTap(float pointer, std::int32_t w2)
    {
        const float whole = floorNonNegative(pointer); // pointers start at a write position and only grow
        const std::int32_t i = wrapNonNegative(static_cast<std::int32_t>(whole), ringLength);
        return {static_cast<std::size_t>(i), static_cast<std::size_t>(nextPosition(i, ringLength)),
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
    float tapePointer = 0.0f;
    float oldTapePointer = 0.0f;
    float sliceRamp = 0.0f;
    bool reverse = false;
    bool oldReverse = false;
    // Kept wrapped: they only ever step back one position.
    std::size_t reversePointer = 0;
    std::size_t oldReversePointer = 0;
    float reverseRamp = 0.0f;

    // This sample's values, shared by both channels.
    bool brake = false;
    float brakeGain = 0.0f;
    ReaderTap current;
    ReaderTap old;
    vec::Float4 fractions{}; // the current reader's twice, then the old one's
    std::size_t currentReverse = 0;
    std::size_t oldReverseRead = 0;
};
