#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "RandomSource.h"
#include "RingMath.h"
#include "TempoClock.h"
#include "Vectors.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Records the input, replays it from whole slices back (rearrange), and loops the selected voice out of
// the slice ring with declicked passes, crossfaded voice switches and a wet ramp against the stream.
// The rings belong to the engine and hold stereo samples; this is the state both channels share.
class VoicePlayer
{
public:
    using Ring = std::vector<vec::Float2>; // the capture and slice rings, as long as the constants say
    static constexpr int numVoices = 11;   // lanes 0 … 8, pad slots 9 and 10
    static constexpr int noVoice = -1;
    static constexpr float rampStep = 1.0f / 128.0f;

    // What the last slice-ring writes replaced, by position modulo its length. A backward loop held past
    // the ring's span meets the writer once a round, head on: the positions it overwrote a moment ago are
    // read as a 128-sample crossfade from what they held to what replaced them, so the loop changes to the
    // newer audio without a step. (A forward loop moves with the writer and changes only at a pass's
    // declicked start.)
    static constexpr int overwrittenLength = 256;
    using Overwritten = std::array<vec::Float2, overwrittenLength>;

    // Where a voice reads this sample, and how much of its continuation declicks a new pass.
    struct Tap
    {
        std::int32_t read = 0;
        std::int32_t continuation = 0;
        float loopShare = 1.0f;
        bool nearWriter = false; // a backward loop meeting the writer: read and continuation need blending
        float readNewShare = 1.0f;
        float continuationNewShare = 1.0f;

        vec::Float2 readFrom(const Ring& ring, const Overwritten& replaced) const
        {
            if (!nearWriter)
                return ring[static_cast<std::size_t>(read)] * loopShare +
                       ring[static_cast<std::size_t>(continuation)] * (1.0f - loopShare);
            return blended(read, readNewShare, ring, replaced) * loopShare +
                   blended(continuation, continuationNewShare, ring, replaced) * (1.0f - loopShare);
        }

    private:
        static vec::Float2 blended(std::int32_t position, float newShare, const Ring& ring,
                                   const Overwritten& replaced)
        {
            const auto p = static_cast<std::size_t>(position);
            return ring[p] * newShare + replaced[p % overwrittenLength] * (1.0f - newShare);
        }
    };

    // Voices switched within 128 samples of each other fade out together, each with its share of what was
    // heard; a cluster of switches (lanes ending and starting a sample or two apart on a grid point) keeps
    // up to this many, beyond which the one with the smallest share is let go.
    static constexpr int maxFading = 4;

    // This sample's voice reads, shared by both channels: handed from locate to process as a value, not
    // kept, so that nothing of it is stored between samples.
    struct Reads
    {
        Tap current;
        std::array<Tap, maxFading> fading;
        std::array<float, maxFading> fadingShare;
        int fadingCount; // 0 when no crossfade runs
    };

    std::int32_t playbackPosition() const { return playback; }

    // Values derived once per block from the zones and the rate.
    struct Block
    {
        float rearrangeProbability;
        std::int32_t longestLoop;
        RingLength ring; // the capture and slice rings'
    };

    static Block prepareBlock(const ControlZones& zones, const EngineConstants& k)
    {
        return {clampZone(zones.rearrangeProb, 0.0f, 1.0f), k.longestLoop, k.captureRing};
    }

    // On a slice tick, by chance, the stream replays from 1 … S − 1 slices back; each change fades over
    // 128 samples from the distance before. The draws are read on ticks only.
    void decideRearrange(const ClockEvents& clock, const TempoClock::Block& block, const Block& b,
                         const RandomSource& random)
    {
        std::int32_t offset = rearrangeOffset;
        if (clock.sliceTick)
        {
            offset = 0;
            if (random.draw(RandomSource::rearrange) < b.rearrangeProbability)
            {
                const int slices =
                    1 + std::min(static_cast<int>(random.draw(RandomSource::rearrangeDistance) *
                                                  (block.slicesPerBar - 1.0f)),
                                 62);
                offset = static_cast<std::int32_t>(static_cast<float>(slices) * block.sliceLength);
                // Never further back than the rings can loop: a wrapped read would replay the wrong audio.
                offset = std::min(offset, b.longestLoop);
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

    // The pad wins over every lane; among lanes the shortest interval. Switching voices crossfades, and so
    // does a voice that starts again while heard (its old loop fades out as it was). When the last voice
    // stops, the repeat does not drop: what was heard reads on while the wet ramp fades it into the stream.
    // restartedVoices has bit i set for a voice that started on this sample.
    void selectVoice(int lowestActiveLane, bool padEngaged, int padSlot, std::uint32_t restartedVoices)
    {
        somethingPlays = lowestActiveLane != noVoice || padEngaged;
        const int candidate = padEngaged ? 9 + padSlot : (lowestActiveLane != noVoice ? lowestActiveLane : 8);

        // The share the voice heard so far had on the last sample.
        heardShare = crossfading ? voiceRamp : 1.0f;
        float ramp = voiceRamp;
        switching = false;
        if (somethingPlays && voice != noVoice)
        {
            if (candidate != voice || ((restartedVoices >> candidate) & 1) != 0)
            {
                voice = candidate;
                ramp = 0.0f;
                switching = true;
            }
        }
        else if (somethingPlays)
        {
            voice = candidate;
            ramp = 1.0f;
        }
        const float rawRamp = ramp + rampStep;
        crossfading = rawRamp < 1.0f;
        voiceRamp = std::min(rawRamp, 1.0f);
        // Within [0, 1] already, a step up can only pass 1 and a step down only 0.
        wetRamp = somethingPlays ? std::min(wetRamp + rampStep, 1.0f) : std::max(wetRamp - rampStep, 0.0f);
        if (wetRamp == 0.0f)
            voice = noVoice; // the tail has faded out
    }

    // The voice heard this sample, 0 … 10 (when none is, any: nothing of it is heard).
    int readVoice() const { return std::clamp(voice, 0, numVoices - 1); }

    // Read positions for this sample, shared by both channels: the selected voice's as it stands after
    // the lanes and the pad (live), or, in a tail, what was heard read on by a sample; and the voices being
    // faded out, each read on from where it was heard.
    [[gnu::always_inline]] Reads locate(const Voice& live, std::int32_t w, const Block& b)
    {
        if (switching)
            fadeOutHeard();
        else if (!crossfading)
            fadingCount = 0;
        for (int i = 0; i < fadingCount; ++i)
            fading[static_cast<std::size_t>(i)].reader = readOn(fading[static_cast<std::size_t>(i)].reader);
        if (somethingPlays)
            heard = live;
        else if (voice != noVoice)
            heard = readOn(heard); // the tail

        Reads r;
        r.current = tapFor(heard, w, b.ring);
        r.fadingCount = fadingCount;
        for (int i = 0; i < fadingCount; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            r.fading[k] = tapFor(fading[k].reader, w, b.ring);
            r.fadingShare[k] = fading[k].share;
        }
        playback = somethingPlays ? r.current.read : w;
        return r;
    }

    // Nothing is heard or faded out and the wet ramp is down, with the stream unrearranged or its
    // rearrange crossfade done: until a voice starts or a rearrange is drawn, a sample only records the
    // input and the stream (see playSilent).
    bool isSilent() const
    {
        return voice == noVoice && !somethingPlays && !switching && !crossfading && voiceRamp == 1.0f &&
               heardShare == 1.0f && fadingCount == 0 && wetRamp == 0.0f &&
               (!rearranging() || rearrangeRamp == 1.0f);
    }

    // Whether the next samples of the stream, from write position w on, are finite for a finite input.
    // Unrearranged, the stream is the input; rearranged, it replays the capture ring, which may still
    // hold something a host once sent (the positions the run will write are looked at as they hold now).
    bool streamStaysFinite(std::int32_t w, int samples, const Block& b, const Ring& capture) const
    {
        return !rearranging() || (finiteSpan(capture, w - rearrangeOffset, samples, b.ring.length) &&
                                  finiteSpan(capture, w - oldRearrangeOffset, samples, b.ring.length));
    }

    // A sample while isSilent holds and nothing starts, its stream finite: what selectVoice, locate,
    // decideRearrange and process give on it, without the reads nobody hears, but for the playback
    // position and the rearrange ramp, which passSilent moves on after the run.
    vec::Float2 playSilent(vec::Float2 x, std::int32_t w, const Block& b, Ring& capture, Ring& slices,
                           Overwritten& replaced) const
    {
        const auto writeIndex = static_cast<std::size_t>(w);
        capture[writeIndex] = x;
        const vec::Float2 r = stream(x, w, b, capture);
        replaced[writeIndex % overwrittenLength] = slices[writeIndex];
        slices[writeIndex] = r;
        return vec::Float2{} + r; // the silent repeat, 0 × 0, plus the stream: -0 becomes +0 as there
    }

    // After playSilent's samples, the last of which wrote at lastWrite. The ramp holds multiples of its
    // step, so the sum is exact.
    void passSilent(int samples, std::int32_t lastWrite)
    {
        rearrangeRamp = std::min(rearrangeRamp + static_cast<float>(samples) * rampStep, 1.0f);
        playback = lastWrite;
    }

    // A stereo sample through capture, rearrange, slice ring and voice playback.
    vec::Float2 process(const Reads& reads, vec::Float2 x, std::int32_t w, const Block& b, Ring& capture,
                        Ring& slices, Overwritten& replaced) const
    {
        const auto writeIndex = static_cast<std::size_t>(w);
        capture[writeIndex] = x;
        const vec::Float2 r = stream(x, w, b, capture);
        replaced[writeIndex % overwrittenLength] = slices[writeIndex];
        slices[writeIndex] = r;

        const vec::Float2 v = reads.current.readFrom(slices, replaced);
        vec::Float2 from = v;
        if (reads.fadingCount > 0)
        {
            from = reads.fading[0].readFrom(slices, replaced) * reads.fadingShare[0];
            for (std::size_t i = 1; i < static_cast<std::size_t>(reads.fadingCount); ++i)
                from += reads.fading[i].readFrom(slices, replaced) * reads.fadingShare[i];
        }
        const vec::Float2 repeat =
            voice != noVoice ? v * voiceRamp + from * (1.0f - voiceRamp) : vec::Float2{};
        return repeat * wetRamp + r * (1.0f - wetRamp);
    }

private:
    bool rearranging() const { return rearrangeOffset != 0 || oldRearrangeOffset != 0; }

    // The stream, once this sample's input x is captured: the input itself, or the capture ring read
    // whole slices back, crossfaded from the distance before.
    vec::Float2 stream(vec::Float2 x, std::int32_t w, const Block& b, const Ring& capture) const
    {
        if (!rearranging())
            return x;
        // Offsets lie in 0 … longestLoop, short of the ring's length.
        const auto rearrangeRead = static_cast<std::size_t>(wrapOnce(w - rearrangeOffset, b.ring.length));
        const auto oldRearrangeRead =
            static_cast<std::size_t>(wrapOnce(w - oldRearrangeOffset, b.ring.length));
        return capture[rearrangeRead] * rearrangeRamp + capture[oldRearrangeRead] * (1.0f - rearrangeRamp);
    }

    // Whether the ring holds finite samples only at the `length` positions from `from` (within a ring's
    // length before its start) on.
    static bool finiteSpan(const Ring& ring, std::int32_t from, int length, std::int32_t ringLength)
    {
        std::uint64_t infinite = 0;
        std::int32_t position = wrapOnce(from, ringLength);
        for (int n = 0; n < length; ++n)
        {
            // A channel whose exponent has every bit set holds an infinity or NaN.
            const auto bits = std::bit_cast<std::uint64_t>(ring[static_cast<std::size_t>(position)]);
            infinite |= (~bits & 0x7f80000000000000ull) == 0 ? 1 : 0;
            infinite |= (~bits & 0x000000007f800000ull) == 0 ? 1 : 0;
            position = nextPosition(position, ringLength);
        }
        return infinite == 0;
    }

    struct Fading
    {
        Voice reader;
        float share; // of the voices fading out; all shares sum to 1
    };

    // On a switch, what was heard becomes what fades out: the voice heard (as it was, one sample on) with
    // its share, and the voices still fading under it with the rest.
    void fadeOutHeard()
    {
        if (heardShare == 1.0f)
            fadingCount = 0; // no crossfade was running: nothing else is heard
        const float rest = 1.0f - heardShare;
        for (int i = 0; i < fadingCount; ++i)
            fading[static_cast<std::size_t>(i)].share *= rest;
        if (fadingCount == maxFading)
        {
            const auto weakest =
                std::min_element(fading.begin(), fading.end(),
                                 [](const Fading& a, const Fading& b) { return a.share < b.share; });
            *weakest = fading[static_cast<std::size_t>(fadingCount - 1)];
            --fadingCount;
        }
        // Read on by locate with the others.
        fading[static_cast<std::size_t>(fadingCount)] = {heard, heardShare};
        ++fadingCount;
    }

    // A voice no longer driven by its lane or pad slot goes on one sample further into the audio after its
    // loop, declicked by its own counter and first-pass flag as it would have been.
    static Voice readOn(Voice v)
    {
        ++v.counter;
        return v;
    }

    // The reader and the writer close in on each other two positions a sample, so a position overwritten
    // `age` samples ago has been replaced for age / 2 samples of the 128-sample crossfade.
    static float newShare(std::int32_t age)
    {
        return age < overwrittenLength ? static_cast<float>(age) * (1.0f / overwrittenLength) : 1.0f;
    }

    static Tap tapFor(const Voice& v, std::int32_t w, const RingLength& ring)
    {
        const std::int32_t ringLength = ring.length;
        // The read lies one loop length (0 … longestLoop, short of the ring) behind the point the counter
        // has reached from the start, and the continuation at that point (moved by the last pass's overrun):
        // one remainder wraps the point, comparisons the rest. Starts lie on the ring and counters are never
        // negative, so the remainder is of a position that is not negative: backwards, start − counter − 1
        // is taken as L − 1 − ((L − start + counter) mod L). Pad slots, the only backward voices, never
        // overrun.
        Tap t;
        if (v.backward)
        {
            t.read = ringLength - 1 - ring.wrap(ringLength - v.start + v.counter);
            t.continuation = wrapOnce(t.read - v.length, ringLength);
        }
        else
        {
            const std::int32_t along = ring.wrap(v.start + v.counter);
            t.read = wrapOnce(along - v.length, ringLength);
            // An overrun lies within a pass length or two either side.
            t.continuation = wrapEitherWay(along + v.overrun, ringLength);
        }
        // Every pass after the first begins with a 128-sample fade from the audio that would have followed.
        if (v.counter < 128 && !v.firstPass)
            t.loopShare = static_cast<float>(v.counter) * rampStep;

        // A backward loop reads positions the writer reached a moment ago only where the two meet: at its
        // own first samples it reads the newest audio, which is its own.
        if (v.backward && !(v.firstPass && v.counter < overwrittenLength))
        {
            const std::int32_t readAge = wrapOnce(w - t.read, ringLength);
            const std::int32_t continuationAge = wrapOnce(w - t.continuation, ringLength);
            if (readAge < overwrittenLength || continuationAge < overwrittenLength)
            {
                t.nearWriter = true;
                t.readNewShare = newShare(readAge);
                t.continuationNewShare = newShare(continuationAge);
            }
        }
        return t;
    }

    std::int32_t rearrangeOffset = 0;
    std::int32_t oldRearrangeOffset = 0;
    float rearrangeRamp = 0.0f;

    // Zero after a reset, like every per-sample value: a repeat already playing on the first sample
    // fades in from voice 0.
    int voice = 0;
    // What the selected voice read on the last sample. After a reset that is voice 0, a lane never
    // started, as it stood one sample before the first: read on, it plays the live input.
    Voice heard{.counter = -1};
    std::array<Fading, maxFading> fading{};
    int fadingCount = 0;
    float heardShare = 1.0f;
    float voiceRamp = 0.0f;
    bool switching = false;
    bool crossfading = false;
    float wetRamp = 0.0f;
    bool somethingPlays = false;
    std::int32_t playback = 0;
};
