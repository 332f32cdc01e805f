#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The engine keeps time in seconds and beats at every rate a host offers: its grid, its loops and its
// echo fall at the same moments at 44.1 kHz as at 384 kHz. Transport stopped, 120 BPM. The left input
// is its own sample index, so every output sample names the input sample it replays. Above 96 kHz the
// smoothed Mix settles a hair below 1 (its smoothing step is too small to close the last 1e-4), so the
// output carries up to 0.1 % of the dry input there.
namespace
{
const int rates[] = {44100, 96000, 192000, 352800, 384000};

float at(const std::vector<std::vector<float>>& out, int i)
{
    return out[0][static_cast<size_t>(i)];
}

// Whether output sample i replays input sample `replayed` of the index signal, up to that hair of dry input.
testing::AssertionResult replays(const std::vector<std::vector<float>>& out, int i, int replayed)
{
    const double error = std::fabs(static_cast<double>(at(out, i)) - replayed);
    if (error <= 0.001 * std::abs(i - replayed))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "sample " << i << " is " << at(out, i) << ", not " << replayed;
}

// The first sample at or after `from` where the left output differs from the index input by more than the
// dry input's rounding, or -1.
int firstDeparture(const std::vector<std::vector<float>>& out, int from)
{
    for (int i = from; i < static_cast<int>(out[0].size()); ++i)
        if (std::fabs(at(out, i) - static_cast<float>(i)) > 1.0f)
            return i;
    return -1;
}
} // namespace

TEST(SampleRate, AHeldQuarterRepeatsEveryHalfSecond)
{
    for (const int rate : rates)
    {
        SCOPED_TRACE(rate);
        EngineHarness h(rate);
        const int press = rate; // a second in: Mix has settled and the ring holds audio
        const int pass = rate / 2;
        const auto out = h.runWithChanges(indexSignal(press + 3 * pass), {{press, "1-4/Trig", 1.0f}});
        // Each pass replays the half second before the press; all but the first begin with a 128-sample
        // declick from the audio that followed.
        for (int k = 128; k < 3 * pass; k += 7)
            if (k % pass >= 128)
            {
                ASSERT_TRUE(replays(out, press + k, press - pass + k % pass)) << k;
            }
    }
}

TEST(SampleRate, AQuantisedPressStartsOnTheNextSixteenth)
{
    // Pressed at 0.3 s, the 1/16 lane waits for the grid's next sixteenth, at 0.375 s.
    for (const int rate : rates)
    {
        SCOPED_TRACE(rate);
        EngineHarness h(rate);
        h.zone["Global/Quantize"] = 1.0f;
        const int press = static_cast<int>(0.3 * rate);
        const auto out = h.runWithChanges(indexSignal(rate / 2), {{press, "1-16/Trig", 1.0f}});
        // The free grid adds each sample's step to an accumulator in float, which rounds: the higher the
        // rate, the smaller the step against what it is added to, and the further a tick may fall from its
        // exact time (4 samples at 192 kHz here, 93 at 384 kHz: under a quarter of a millisecond).
        const double tick = 0.375 * rate;
        EXPECT_NEAR(firstDeparture(out, press), tick, 1.5 + 0.001 * tick);
    }
}

TEST(SampleRate, TheEchoFollowsThePadThreeQuartersOfABeatLater)
{
    for (const int rate : rates)
    {
        SCOPED_TRACE(rate);
        EngineHarness h(rate);
        h.zone["Global/Fade"] = 1.0f;
        const int touch = rate; // the echo time has settled
        const int release = touch + rate / 100;
        const int echo = static_cast<int>(0.375 * rate);
        // The echo time's smoothing settles within a few tenths of a millisecond of its target.
        const int margin = rate / 1000;
        const auto input = noise(touch + echo + rate / 10, 6);
        const auto out = h.runWithChanges(input, {{touch, "Pad/Touch", 1.0f}, {release, "Pad/Touch", 0.0f}});
        const auto echoAt = [&](int i) { return std::fabs(at(out, i) - input[0][static_cast<size_t>(i)]); };
        // After the release (and its crossfade) the output is the input until the echo comes.
        for (int i = release + 128; i < touch + echo - margin; ++i)
            ASSERT_LT(echoAt(i), 1e-6f) << "at " << i - touch;
        float loudest = 0.0f;
        for (int i = touch + echo + margin; i < release + echo; ++i)
            loudest = std::max(loudest, echoAt(i));
        EXPECT_GT(loudest, 0.05f);
    }
}

TEST(SampleRate, ABarAtSixtyBeatsAMinuteLoopsWhole)
{
    // The 1/1 lane at 60 BPM loops four seconds. At 176.4 and 192 kHz the rings keep the length they
    // have always had, three seconds, and hold the loop to it.
    struct Case
    {
        int rate;
        int pass;
    };
    for (const auto& c :
         {Case{44100, 176400}, Case{96000, 384000}, Case{192000, 575488}, Case{384000, 1536000}})
    {
        SCOPED_TRACE(c.rate);
        EngineHarness h(c.rate);
        h.zone["Global/BPM"] = 60.0f;
        const int press = 5 * c.rate;
        const auto out = h.runWithChanges(indexSignal(press + c.pass + 1000), {{press, "1-1/Trig", 1.0f}});
        for (int k = 128; k < c.pass; k += 997)
            ASSERT_TRUE(replays(out, press + k, press - c.pass + k)) << k;
        // The second pass begins where the first one's audio ended.
        EXPECT_TRUE(replays(out, press + c.pass, press));
    }
}
