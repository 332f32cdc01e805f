#include "EngineHarness.h"

#include <gtest/gtest.h>

// Transport stopped, 120 BPM, 48 kHz, Fade 0 (no echo): the left input is its own sample index, so
// each output sample names the input sample the pad replays.
namespace
{
constexpr int bar = 96000;

float at(const std::vector<std::vector<float>>& out, int i)
{
    return out[0][static_cast<size_t>(i)];
}
float f(int i)
{
    return static_cast<float>(i);
}

EngineHarness padHarness(float x, float y)
{
    EngineHarness h;
    h.zone["Global/Fade"] = 0.0f;
    h.zone["Pad/X"] = x;
    h.zone["Pad/Y"] = y;
    return h;
}

// The first sample at or after `from` where the output leaves the input.
int firstDeparture(const std::vector<std::vector<float>>& out, const std::vector<std::vector<float>>& in,
                   int from)
{
    for (size_t i = static_cast<size_t>(from); i < out[0].size(); ++i)
        if (out[0][i] != in[0][i])
            return static_cast<int>(i);
    return -1;
}
} // namespace

TEST(XYPad, LoopsTheIntervalBeforeTheTouchSizedByXAndY)
{
    struct Case
    {
        const char* name;
        float x, y;
        int interval, slice;
        bool backward;
    };
    const Case cases[] = {
        {"centre: a whole bar forward", 0.5f, 0.0f, bar, bar, false},
        {"x 0.25: a quarter triplet backward", 0.25f, 0.0f, 16000, 16000, true},
        {"x 0.25, y 0.8: an eighth of it", 0.25f, 0.8f, 16000, 2000, true},
        {"x 0.75, y 0.3: half a quarter triplet forward", 0.75f, 0.3f, 16000, 8000, false},
        {"edge: 1/32 cut in eight, kept at the shortest loop", 1.0f, 1.0f, 3000, 375, false},
    };
    const int touch = 200000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto h = padHarness(c.x, c.y);
        const auto out =
            h.runWithChanges(indexSignal(touch + 2 * c.slice + 10), {{touch, "Pad/Touch", 1.0f}});
        const int start = touch + c.slice - c.interval;
        const auto expected = [&](int n) { return c.backward ? f(start - n - 1) : f(start + n - c.slice); };
        for (int n = 127; n < c.slice; ++n)
            ASSERT_EQ(at(out, touch + n), expected(n)) << n;
        // The next pass starts on the audio that would have followed, then fades into the loop.
        const int continuation = c.backward ? start - c.slice - 1 : start;
        EXPECT_EQ(at(out, touch + c.slice), f(continuation));
        EXPECT_EQ(at(out, touch + c.slice + 128), expected(128));
    }
}

TEST(XYPad, CrossingTheCentreRetriggersInTheOtherSlotFromTheSameAnchor)
{
    auto h = padHarness(0.6f, 0.0f); // 1/2, forward
    const int touch = 200000;
    const int cross = touch + 10000;
    const auto out =
        h.runWithChanges(indexSignal(cross + 1000), {{touch, "Pad/Touch", 1.0f}, {cross, "Pad/X", 0.4f}});

    const int half = 48000;
    const auto forward = [&](int i) { return f(touch - half + (i - touch)); };
    const auto backward = [&](int i) { return f(touch - 1 - (i - cross)); }; // slot B, same anchor
    for (int k = 0; k < 128; ++k)
    {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        ASSERT_EQ(at(out, cross + k), backward(cross + k) * ramp + forward(cross + k) * (1.0f - ramp)) << k;
    }
    EXPECT_EQ(at(out, cross + 500), backward(cross + 500));
}

TEST(XYPad, HoldKeepsThePadEngagedUntilItIsSwitchedOff)
{
    auto h = padHarness(0.5f, 0.0f);
    const int hold = 200000;
    const int tap = hold + 1000;
    const int off = hold + 5000;
    const auto out = h.runWithChanges(indexSignal(off + 200), {{hold, "Pad/Hold", 1.0f},
                                                               {tap, "Pad/Touch", 1.0f},
                                                               {tap + 10, "Pad/Touch", 0.0f},
                                                               {off, "Pad/Hold", 0.0f}});
    EXPECT_EQ(at(out, off - 1), f(hold - bar + (off - 1 - hold)));
    // Released on that sample: the loop reads on as the stream fades back in.
    EXPECT_EQ(at(out, off), f(hold - bar + (off - hold)) * (127.0f / 128.0f) + f(off) * (1.0f / 128.0f));
    EXPECT_EQ(at(out, off + 127), f(off + 127));
}

TEST(XYPad, QuantizeWaitsForTheSixteenthAndAShortTouchStaysPending)
{
    auto h = padHarness(0.5f, 0.0f);
    h.zone["Global/Quantize"] = 1.0f;
    // Free-running sixteenths fall every 6000 samples (give or take one); touch between them.
    const int touch = 6000 * 30 + 1000;
    const int again = 6000 * 40 + 2000;
    const auto input = indexSignal(6000 * 45);
    const auto out = h.runWithChanges(
        input, {{touch, "Pad/Touch", 1.0f}, {touch + 100, "Pad/Touch", 0.0f}, {again, "Pad/Touch", 1.0f}});
    const int engaged = firstDeparture(out, input, 20000); // once Mix has settled after the reset
    EXPECT_GT(engaged, again);
    EXPECT_NEAR(engaged, 6000 * 41, 30);
}

TEST(XYPad, TouchWhileALanePlaysAnchorsAtThePointBeingHeard)
{
    auto h = padHarness(0.5f, 0.0f);
    const int laneStart = 200000;
    const int touch = laneStart + 20000;
    const auto out = h.runWithChanges(indexSignal(touch + 1000),
                                      {{laneStart, "1-1/Trig", 1.0f}, {touch, "Pad/Touch", 1.0f}});
    const int anchor = touch - 1 - bar; // where the 1/1 lane was playing
    EXPECT_EQ(at(out, touch + 500), f(anchor - bar + 500));
}
