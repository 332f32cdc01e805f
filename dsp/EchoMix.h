#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "TempoClock.h"
#include "Vectors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The last stage: while the pad is engaged the processed signal feeds, scaled by Fade, an echo three
// quarters of a beat long, fed back at 0.45 through a 4500 Hz low-pass; Mix then blends the wet signal
// with the dry input. Fade and Mix are smoothed per sample.
class EchoMix
{
public:
    static constexpr int lineLength = 262144;
    static constexpr std::uint32_t lineMask = lineLength - 1;
    // Mono (float) or stereo (vec::Float2) samples.
    template <class Sample> using LineOf = std::array<Sample, lineLength>;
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
        const float delay = std::clamp(echoTime, 4.0f, 191996.0f);
        const auto delayWhole = static_cast<std::uint32_t>(delay);
        return {gains[0], gains[1], delayWhole, delay - static_cast<float>(delayWhole)};
    }

    // One channel or a stereo pair: s is the slice-effects output, x the dry input.
    template <class Sample>
    Sample process(const Gains& g, Sample s, Sample x, LineOf<Sample>& line, ChannelOf<Sample>& c,
                   const EngineConstants& k) const
    {
        const Sample l =
            (c.newestEcho + c.previousEcho - k.echoFilterComplement * c.lowPass) * k.echoFilterNorm;
        c.lowPass = l;
        line[counter & lineMask] = s * sendRamp * g.fade + 0.45f * l;
        const Sample o = line[(counter - g.delayWhole) & lineMask] * (1.0f - g.delayFraction) +
                         line[(counter - g.delayWhole - 1u) & lineMask] * g.delayFraction;
        c.previousEcho = c.newestEcho;
        c.newestEcho = o;
        return (o + s) * g.mix + x * (1.0f - g.mix);
    }

    // After the sample's channels.
    void finishSample() { ++counter; }

private:
    vec::Float2 smoothed{}; // Fade, then Mix
    float sendRamp = 0.0f;
    float echoTime = 0.0f;
    // Unsigned, so that it wraps (after 2^32 samples) exactly as the masked index needs.
    std::uint32_t counter = 0;
};
