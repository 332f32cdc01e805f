#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "TempoClock.h"
#include "Vectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// The last stage: while the pad is engaged the processed signal feeds, scaled by Fade, an echo three
// quarters of a beat long, fed back at 0.45 through a 4500 Hz low-pass; Mix then blends the wet signal
// with the dry input. Fade and Mix are smoothed per sample.
class EchoMix
{
public:
    // Mono (float) or stereo (vec::Float2) samples, as many as the constants' line length.
    template <class Sample> using LineOf = std::vector<Sample>;
    using Line = LineOf<float>;
    static constexpr float rampStep = 1.0f / 128.0f;

    struct Block
    {
        float fadeTarget;
        float mixTarget;
        float echoTimeTarget;
    };

    // Per channel: the feedback filter's last output and the two newest echo outputs.
    template <class Sample> struct ChannelOf
    {
        Sample lowPass{};
        Sample newestEcho{};
        Sample previousEcho{};
    };
    using Channel = ChannelOf<float>;

    // This sample's gains and delay, shared by both channels: handed from advance to process as a value,
    // not kept, so that nothing of it is stored between samples.
    struct Gains
    {
        float fade;
        float mix;
        std::uint32_t delayWhole;
        float delayFraction;
    };

    static Block prepareBlock(const ControlZones& zones, const EngineConstants& k,
                              const TempoClock::Block& clock)
    {
        return {clampZone(zones.fade, 0.0f, 1.0f), clampZone(zones.mix, 0.0f, 1.0f),
                k.echoTimeFactor / clock.tempo};
    }

    // Per sample, shared by both channels.
    Gains advance(const Block& b, const EngineConstants& k, bool padEngaged)
    {
        // Fade and Mix side by side, one vector operation for both.
        const vec::Float2 targets = {b.fadeTarget, b.mixTarget};
        smoothed = smoothed * k.smoothingComplement + k.smoothing * targets;
        // A settled value snaps to its target, so Mix 0 gives the dry input exactly.
        const vec::Int2 settled = vec::abs(smoothed - targets) < 0.0001f;
        const vec::Float2 gains = vec::select(settled, targets, smoothed);

        // Within [0, 1] already, a step up can only pass 1 and a step down only 0.
        sendRamp = padEngaged ? std::min(sendRamp + rampStep, 1.0f) : std::max(sendRamp - rampStep, 0.0f);

        echoTime = k.echoTimePole * echoTime + b.echoTimeTarget;
        const float delay = std::clamp(echoTime, 4.0f, static_cast<float>(k.echoLineLength - 4));
        const auto delayWhole = static_cast<std::uint32_t>(delay);
        return {gains[0], gains[1], delayWhole, delay - static_cast<float>(delayWhole)};
    }

    // Whether advance, with the pad disengaged, would leave everything as it is: the send off, the smoothed
    // gains and the echo time each on a fixed point of their smoothing (which they reach a while after
    // their targets last moved). Its gains then hold.
    bool isSettled(const Block& b, const EngineConstants& k) const
    {
        const vec::Float2 targets = {b.fadeTarget, b.mixTarget};
        const vec::Float2 nextSmoothed = smoothed * k.smoothingComplement + k.smoothing * targets;
        const float nextEchoTime = k.echoTimePole * echoTime + b.echoTimeTarget;
        return sendRamp == 0.0f &&
               std::bit_cast<std::uint64_t>(nextSmoothed) == std::bit_cast<std::uint64_t>(smoothed) &&
               std::bit_cast<std::uint32_t>(nextEchoTime) == std::bit_cast<std::uint32_t>(echoTime);
    }

    // One channel or a stereo pair: s is the slice-effects output, x the dry input.
    template <class Sample>
    Sample process(const Gains& g, Sample s, Sample x, LineOf<Sample>& line, ChannelOf<Sample>& c,
                   const EngineConstants& k)
    {
        const Sample l =
            (c.newestEcho + c.previousEcho - k.echoFilterComplement * c.lowPass) * k.echoFilterNorm;
        c.lowPass = l;
        const Sample sent = s * sendRamp * g.fade + 0.45f * l;
        const std::uint32_t mask = k.echoLineLength - 1; // a power of two's
        line[counter & mask] = sent;
        if (!isPositiveZero(sent))
            lastAudibleWrite = counter;
        const Sample o = line[(counter - g.delayWhole) & mask] * (1.0f - g.delayFraction) +
                         line[(counter - g.delayWhole - 1u) & mask] * g.delayFraction;
        c.previousEcho = c.newestEcho;
        c.newestEcho = o;
        return (o + s) * g.mix + x * (1.0f - g.mix);
    }

    // The send is off with the pad disengaged, and the line and the channels' filter and echoes hold +0
    // only (the line has taken nothing else for a whole length): with a finite input the echo stays
    // silent, adding +0, until the pad engages (see playSilent).
    template <class Sample>
    bool isSilent(bool padEngaged, const ChannelOf<Sample>& c, const EngineConstants& k) const
    {
        return !padEngaged && sendRamp == 0.0f && counter - lastAudibleWrite > k.echoLineLength &&
               isPositiveZero(c.lowPass) && isPositiveZero(c.newestEcho) && isPositiveZero(c.previousEcho);
    }

    // A sample while isSilent holds, with a finite s other than -0 (as the silent stages give): what
    // process gives on it, but for the counter, which passSilent moves on after the run. The filter's
    // output, the line's reads and the write are all +0, as they stand, and +0 + s is s.
    template <class Sample> static Sample playSilent(const Gains& g, Sample s, Sample x)
    {
        return s * g.mix + x * (1.0f - g.mix);
    }
    void passSilent(int samples) { counter += static_cast<std::uint32_t>(samples); }

    // After the sample's channels.
    void finishSample() { ++counter; }

private:
    static bool isPositiveZero(float v) { return std::bit_cast<std::uint32_t>(v) == 0; }
    static bool isPositiveZero(vec::Float2 v) { return std::bit_cast<std::uint64_t>(v) == 0; }

    vec::Float2 smoothed{}; // Fade, then Mix
    float sendRamp = 0.0f;
    float echoTime = 0.0f;
    // Unsigned, so that it wraps (after 2^32 samples) exactly as the masked index needs.
    std::uint32_t counter = 0;
    // The counter of the newest write of anything but +0; for a fresh line, which holds +0 only, as if
    // that were 2^31 samples before the first. Over 2^32 samples later the distance wraps and the echo
    // merely looks audible for one line's length.
    std::uint32_t lastAudibleWrite = std::uint32_t{1} << 31;
};
