/*
 * Keeps the host's transport between reports. apply takes whatever a report gives. advance moves
 * the position on by the frames played. tempo, beatPhase and playing read the result.
 */
#include "HostTransport.h"

#include <cmath>

void HostTransport::apply(const Report& report)
{
    const auto usable = [](const std::optional<double>& v) { return v.has_value() && std::isfinite(*v); };
    if (usable(report.beatsPerMinute))
        beatsPerMinute = *report.beatsPerMinute;
    if (usable(report.speed))
        speed = *report.speed;
    if (usable(report.beatsPerBar) && *report.beatsPerBar > 0.0)
        beatsPerBar = *report.beatsPerBar;
    if (usable(report.beatUnit) && *report.beatUnit > 0.0)
        beatUnit = *report.beatUnit;
    // beatsPerBar is updated first, so a report carrying both a meter and a bar uses the new
    // meter: bar 2, barBeat 1.5, 4 per bar gives 9.5.
    if (usable(report.bar) && usable(report.barBeat))
        position = *report.bar * beatsPerBar + *report.barBeat;
    else if (usable(report.beat))
        position = *report.beat;
}

void HostTransport::advance(std::uint32_t frames, double sampleRate, double fallbackTempo)
{
    if (!position || speed == 0.0 || sampleRate <= 0.0)
        return;
    const double perMinute = tempo().value_or(static_cast<float>(fallbackTempo));
    // For example, 512 frames at 48 kHz, speed 1 and 120 BPM give 512 × 120 / 2,880,000 ≈ 0.0213
    // beats.
    const double moved = static_cast<double>(frames) * speed * perMinute / (60.0 * sampleRate);
    if (std::isfinite(moved))
        *position += moved;
}

std::optional<float> HostTransport::tempo() const
{
    if (!beatsPerMinute || *beatsPerMinute <= 0.0)
        return std::nullopt;
    const auto asFloat = static_cast<float>(*beatsPerMinute);
    return std::isfinite(asFloat) ? std::optional<float>(asFloat) : std::nullopt;
}

float HostTransport::beatPhase() const
{
    if (!position)
        return 0.0f;
    const double quarterNotes = *position * 4.0 / beatUnit;
    // Adding 12 before the second fmod maps negative positions into range: -3 quarter notes gives
    // 9.
    return static_cast<float>(std::fmod(std::fmod(quarterNotes, 12.0) + 12.0, 12.0));
}
