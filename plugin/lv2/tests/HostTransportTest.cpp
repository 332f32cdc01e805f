// The host's transport between reports: it moves on at the host's tempo, or at the BPM control's when the
// host gives none it can use.
#include "HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(HostTransport, MovesOnAtTheBpmControlsTempoWhenTheHostsCannotBeUsed)
{
    constexpr double rate = 48000.0;
    constexpr double control = 97.0;
    const struct
    {
        const char* what;
        double hostTempo;
        double movesAt;
    } cases[] = {
        {"a usable tempo", 133.0, 133.0},
        {"no tempo", 0.0, control},
        {"a tempo below 0", -120.0, control},
        {"a tempo past a float's range", 1e300, control},
        {"an infinite tempo", std::numeric_limits<double>::infinity(), control},
    };
    for (const auto& c : cases)
    {
        HostTransport transport;
        HostTransport::Report report;
        report.beatsPerMinute = c.hostTempo;
        report.speed = 1.0;
        report.bar = 0.0;
        report.barBeat = 1.0;
        transport.apply(report);
        transport.advance(24000, rate, control);
        const double quarterNotes = 1.0 + 24000.0 * c.movesAt / (60.0 * rate);
        EXPECT_FLOAT_EQ(transport.beatPhase(), static_cast<float>(quarterNotes)) << c.what;
        EXPECT_EQ(transport.tempo().has_value(), c.movesAt != control) << c.what;
    }
}
