#pragma once

#include "RingMath.h"
#include "TempoClock.h"
#include "Vectors.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Records the input, replays it from whole slices back (rearrange), and loops the selected voice out of
// the slice ring with declicked passes, crossfaded voice switches and a wet ramp against the stream.
// The rings belong to the engine and hold stereo samples; this is the state both channels share.
class VoicePlayer
{
public:
    static constexpr int ringLength = 576000; // 3 s at 192 kHz
    using Ring = std::array<vec::Float2, ringLength>;
    static constexpr int numVoices = 11; // lanes 0 … 8, pad slots 9 and 10
    static constexpr int noVoice = -1;
    static constexpr float rampStep = 1.0f / 128.0f;

    // Where a voice reads this sample, and how much of its continuation declicks a new pass.
    struct Tap
    {
        std::int32_t read = 0;
        std::int32_t continuation = 0;
        float loopShare = 1.0f;

        vec::Float2 readFrom(const Ring& ring) const
        {
            return ring[static_cast<std::size_t>(read)] * loopShare +
                   ring[static_cast<std::size_t>(continuation)] * (1.0f - loopShare);
        }
    };

    // This sample's voice reads, shared by both channels: handed from locate to process as a value, not
    // kept, so that nothing of it is stored between samples.
    struct Reads
    {
        Tap current;
        Tap fading;
        bool useFading;
    };

    std::int32_t playbackPosition() const { return playback; }

    // On a slice tick, by chance, the stream replays from 1 … S − 1 slices back; each change fades over
    // 128 samples from the distance before.
    void decideRearrange(const ClockEvents& clock, const TempoClock::Block& block, float probability,
                         float decisionDraw, float distanceDraw)
    {
        std::int32_t offset = rearrangeOffset;
        if (clock.sliceTick)
        {
            offset = 0;
            if (decisionDraw < probability)
            {
                const int slices =
                    1 + std::min(static_cast<int>(distanceDraw * (block.slicesPerBar - 1.0f)), 62);
                offset = static_cast<std::int32_t>(static_cast<float>(slices) * block.sliceLength);
                // Never further back than the rings can loop: a wrapped read would replay the wrong audio.
                offset = std::min(offset, TempoClock::longestLoop);
            }
        }
        if (offset != rearrangeOffset)
        {
            oldRearrangeOffset = rearrangeOffset;
            rearrangeRamp = rampStep;
        }
        else
        {
            rearrangeRamp = std::min(rearrangeRamp + rampStep, 1.0f);
        }
        rearrangeOffset = offset;
    }

    // The pad wins over every lane; among lanes the shortest interval. Switching voices crossfades.
    void selectVoice(int lowestActiveLane, bool padEngaged, int padSlot)
    {
        somethingPlays = lowestActiveLane != noVoice || padEngaged;
        const int candidate = padEngaged ? 9 + padSlot : (lowestActiveLane != noVoice ? lowestActiveLane : 8);

        float ramp = voiceRamp;
        if (somethingPlays && voice != noVoice)
        {
            if (candidate != voice)
            {
                fromVoice = voice;
                voice = candidate;
                ramp = 0.0f;
            }
        }
        else if (somethingPlays)
        {
            voice = candidate;
            ramp = 1.0f;
        }
        else
        {
            voice = noVoice;
            fromVoice = noVoice;
        }
        const float rawRamp = ramp + rampStep;
        crossfading = rawRamp < 1.0f;
        voiceRamp = std::min(rawRamp, 1.0f);
        // Within [0, 1] already, a step up can only pass 1 and a step down only 0.
        wetRamp = somethingPlays ? std::min(wetRamp + rampStep, 1.0f) : std::max(wetRamp - rampStep, 0.0f);
    }

    // The voice whose counter must keep running while it is faded out, or noVoice.
    int fadingOutVoice() const { return crossfading ? fromVoice : noVoice; }

    // The voices to read this sample: the selected one and the one fading out, as indices 0 … 10.
    int readVoice() const { return std::clamp(voice, 0, numVoices - 1); }
    int readFromVoice() const { return std::clamp(fromVoice, 0, numVoices - 1); }

    // Read positions of the selected and the fading voice for this sample, shared by both channels.
    Reads locate(const Voice& selected, const Voice& fadingOut, std::int32_t w)
    {
        const Reads r = {tapFor(selected), tapFor(fadingOut), fromVoice != noVoice && crossfading};
        playback = somethingPlays ? r.current.read : w;
        return r;
    }

    // A stereo sample through capture, rearrange, slice ring and voice playback.
    vec::Float2 process(const Reads& reads, vec::Float2 x, std::int32_t w, Ring& capture, Ring& slices) const
    {
        const auto writeIndex = static_cast<std::size_t>(w);
        capture[writeIndex] = x;
        // Offsets lie in 0 … longestLoop, short of the ring's length.
        const auto rearrangeRead = static_cast<std::size_t>(wrapOnce(w - rearrangeOffset, ringLength));
        const auto oldRearrangeRead = static_cast<std::size_t>(wrapOnce(w - oldRearrangeOffset, ringLength));
        const vec::Float2 rearranged =
            capture[rearrangeRead] * rearrangeRamp + capture[oldRearrangeRead] * (1.0f - rearrangeRamp);
        const vec::Float2 r = (rearrangeOffset != 0 || oldRearrangeOffset != 0) ? rearranged : x;
        slices[writeIndex] = r;

        const vec::Float2 v = reads.current.readFrom(slices);
        const vec::Float2 from = reads.useFading ? reads.fading.readFrom(slices) : v;
        const vec::Float2 repeat = somethingPlays ? v * voiceRamp + from * (1.0f - voiceRamp) : vec::Float2{};
        return repeat * wetRamp + r * (1.0f - wetRamp);
    }

private:
    static Tap tapFor(const Voice& v)
    {
        // Read and continuation lie one loop length (0 … longestLoop, short of the ring) apart: one
        // division wraps the first, a comparison the second. Starts lie on the ring and counters are never
        // negative, so the division can be an unsigned one: backwards, start − counter − 1 is taken as
        // L − 1 − ((L − start + counter) mod L).
        Tap t;
        if (v.backward)
        {
            t.read = ringLength - 1 - wrapNonNegative(ringLength - v.start + v.counter, ringLength);
            t.continuation = wrapOnce(t.read - v.length, ringLength);
        }
        else
        {
            t.continuation = wrapNonNegative(v.start + v.counter, ringLength);
            t.read = wrapOnce(t.continuation - v.length, ringLength);
        }
        // Every pass after the first begins with a 128-sample fade from the audio that would have followed.
        if (v.counter < 128 && !v.firstPass)
            t.loopShare = static_cast<float>(v.counter) * rampStep;
        return t;
    }

    std::int32_t rearrangeOffset = 0;
    std::int32_t oldRearrangeOffset = 0;
    float rearrangeRamp = 0.0f;

    // Zero after a reset, like every per-sample value: a repeat already playing on the first sample
    // fades in from voice 0.
    int voice = 0;
    int fromVoice = 0;
    float voiceRamp = 0.0f;
    bool crossfading = false;
    float wetRamp = 0.0f;
    bool somethingPlays = false;
    std::int32_t playback = 0;
};
