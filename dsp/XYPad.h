#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "RingMath.h"
#include "TempoClock.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// The X/Y pad: while touched or held it loops a piece of the audio before the engagement. X picks the
// interval (centre a bar, edges 1/32) and the direction (left half backward), Y cuts the interval into
// 1, 2, 4 or 8 pieces of which the first loops. A new zone retriggers into the other of two slots so
// the voice selection can crossfade between them.
class XYPad
{
public:
    struct Block
    {
        std::int32_t ringLength; // the slice ring's
        bool quantize;
        bool backward;
        float code;
        std::int32_t interval;
        std::int32_t slice;
        float touch; // the larger of Touch and Hold
    };

    static Block prepareBlock(const ControlZones& zones, const EngineConstants& k,
                              const TempoClock::Block& clock)
    {
        // The lane intervals in sixteenths, X index 0 … 8: 1/32, 1/16, 1/8T, 1/8, 1/4T, 1/4, 1/4D, 1/2, 1/1.
        static const std::array<float, 9> multipliers = {0.5f,
                                                         1.0f,
                                                         std::bit_cast<float>(std::uint32_t{0x3faaaaa8}),
                                                         2.0f,
                                                         std::bit_cast<float>(std::uint32_t{0x402aaaac}),
                                                         4.0f,
                                                         6.0f,
                                                         8.0f,
                                                         16.0f};
        const float x = clampZone(zones.padX, 0.0f, 1.0f);
        const float y = clampZone(zones.padY, 0.0f, 1.0f);
        const int xIndex =
            std::clamp(static_cast<int>((1.0f - std::fmin(2.0f * std::fabs(x - 0.5f), 1.0f)) * 8.999f), 0, 8);
        const int yIndex = std::clamp(static_cast<int>(y * 3.999f), 0, 3);
        const bool left = x < 0.5f;

        Block b{};
        b.ringLength = k.captureRing.length;
        b.quantize = clampZone(zones.quantize, 0.0f, 1.0f) > 0.5f;
        b.backward = left;
        b.code = static_cast<float>(16 * xIndex + (left ? 1 : 0) + 2 * yIndex);
        const float sixteenth = k.laneFactors[1] / clock.tempo;
        const auto clampLoop = [&k](std::int32_t samples)
        { return std::clamp(samples, std::int32_t{TempoClock::shortestLoop}, k.longestLoop); };
        b.interval = clampLoop(
            static_cast<std::int32_t>(sixteenth * multipliers[static_cast<std::size_t>(xIndex)] + 0.5f));
        b.slice = clampLoop(static_cast<std::int32_t>(static_cast<float>(b.interval) *
                                                      (1.0f / std::exp2(static_cast<float>(yIndex)))));
        b.touch = std::fmax(zones.padTouch, zones.padHold);
        return b;
    }

    // Per sample, before the lanes: touch, pending engagement, zone changes, events and release.
    void engage(const Block& b, bool sixteenthTick)
    {
        const bool held = b.touch >= 0.5f;
        const bool rising = b.touch > previousTouch;
        previousTouch = b.touch;
        if (rising)
            pending = b.quantize ? 1.0f : 2.0f;

        wasEngaged = engaged;
        const bool zoneChange =
            wasEngaged && std::fabs(b.code - latchedCode) > 0.5f && (sixteenthTick || !b.quantize);
        event = held && (zoneChange || (pending > 0.5f && sixteenthTick) || pending > 1.5f);
        release = !held && wasEngaged;
        engaged = !release && (event || wasEngaged);

        if (event)
        {
            pending = 0.0f;
            latchedCode = b.code;
            // A retrigger goes to the other slot; a new engagement reuses the current one.
            slotToggle = wasEngaged ? 1 - slotToggle : slotToggle;
        }
        else if (release)
        {
            latchedCode = -1.0f;
        }
    }

    // After the voice selection: anchor, slot starts, activity and pass counters.
    void finishSample(const Block& b, std::int32_t startSource)
    {
        if (event && !wasEngaged)
            anchor = startSource;
        for (int s = 0; s < 2; ++s)
        {
            Slot& slot = slots[static_cast<std::size_t>(s)];
            const bool ownEvent = event && slotToggle == s;
            if (ownEvent)
            {
                slot.start = wrapPosition(anchor + b.slice - b.interval, b.ringLength);
                slot.length = b.slice;
                slot.backward = b.backward;
            }
            slot.active = ownEvent || (slot.active && !event && !release);

            const bool newPass = !ownEvent && slot.active && slot.counter >= slot.length;
            slot.readCounter = (ownEvent || newPass) ? 0 : slot.counter;
            slot.firstPass = ownEvent || (slot.firstPass && !newPass);
            slot.counter = slot.readCounter + (slot.active ? 1 : 0);
        }
    }

    // A sample without a sixteenth tick, a block start or a pass at its end: the playing slot counts on
    // and nothing else changes, as engage and finishSample would leave them.
    void countSample()
    {
        wasEngaged = engaged;
        event = false;
        release = false;
        for (Slot& slot : slots)
        {
            slot.readCounter = slot.counter;
            slot.counter += slot.active ? 1 : 0;
        }
    }

    // How many samples after this one a slot's pass can end at the earliest: on the sample that finds its
    // counter at its length. noPassEnd while neither slot plays.
    static constexpr int noPassEnd = 1 << 30;
    int samplesToPassEnd() const
    {
        int soonest = noPassEnd;
        for (const Slot& slot : slots)
            if (slot.active)
                soonest = std::min(soonest, std::max(slot.length - slot.counter + 1, 1));
        return soonest;
    }

    static constexpr int firstVoice = 9; // slot A is voice 9, slot B voice 10

    bool isEngaged() const { return engaged; }
    // Bit (firstVoice + slot) for the slot an engagement or retrigger starts on this sample.
    std::uint32_t startedVoices() const { return event ? std::uint32_t{1} << (firstVoice + slotToggle) : 0; }
    int slot() const { return slotToggle; }
    Voice voice(int s) const
    {
        const Slot& slot = slots[static_cast<std::size_t>(s)];
        return {slot.backward, slot.readCounter, slot.start, slot.length, slot.firstPass};
    }

private:
    struct Slot
    {
        bool active = false;
        bool backward = false;
        bool firstPass = false;
        std::int32_t start = 0;
        std::int32_t length = 0;
        std::int32_t counter = 0;     // stored, after this sample's increment
        std::int32_t readCounter = 0; // this sample's
    };

    float previousTouch = 0.0f;
    float pending = 0.0f;
    bool engaged = false;
    bool wasEngaged = false;
    bool event = false;
    bool release = false;
    float latchedCode = 0.0f;
    int slotToggle = 0;
    std::int32_t anchor = 0;
    std::array<Slot, 2> slots{};
};
