#pragma once

#include <cstdint>
#include <optional>

// The host's transport as an LV2 host reports it (time:Position: tempo, speed, bar and beat), carried
// forward frame by frame between reports, as the engine's host zones want it: the tempo, the position
// in quarter notes wrapped into the engine's cycle of 12, and whether it plays. A host that never
// reports leaves the tempo to the BPM parameter and the grid to the engine's free clock.
class HostTransport
{
public:
    // Any property may be missing from a report; what is missing keeps its last value.
    struct Report
    {
        std::optional<double> beatsPerMinute;
        std::optional<double> speed;
        std::optional<double> bar;
        std::optional<double> barBeat;
        std::optional<double> beatsPerBar;
        std::optional<double> beatUnit;
        std::optional<double> beat; // from the timeline's start, where a host gives no bar
    };

    void apply(const Report& report);
    // The transport `frames` later, at `tempo` when the host gave none that can be used.
    void advance(std::uint32_t frames, double sampleRate, double tempo);

    // The host's tempo, once it has reported one above 0 that a float holds.
    std::optional<float> tempo() const;
    // Quarter notes wrapped into [0, 12], 0 without a position.
    float beatPhase() const;
    // Only with a position: a host that runs without one counts as stopped.
    bool playing() const { return position.has_value() && speed != 0.0; }

private:
    std::optional<double> beatsPerMinute;
    double speed = 0.0;
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    std::optional<double> position; // in the host's beats (of beatUnit), from the timeline's start
};
