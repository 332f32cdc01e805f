#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Ten minutes at 48 kHz with everything on: five of white noise, five of silence.
TEST(Stability, TenMinutesWithEverythingOnStayFiniteAndBounded)
{
    EngineHarness h;
    for (const char* lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
        h.zone[std::string(lane) + "/Prob"] = 1.0f;
    for (const char* control : {"Rearrange Prob", "Slow Prob", "Stop Prob", "Reverse Prob", "Fade"})
        h.zone[std::string("Global/") + control] = 1.0f;
    h.zone["Pad/Touch"] = 1.0f;
    h.zone["Pad/X"] = 0.3f;

    // Input peak 0.5. A braked slice's DC blocker can double a peak; the echo adds at most
    // 1 / (1 - 0.45) times its send (its low-pass has unity gain); Mix blends within those bounds.
    const float bound = 0.5f * 2.0f * (1.0f + 1.0f / 0.55f);
    float peak = 0.0f;
    const int block = 48000;
    const auto signal = noise(block, 12);
    const std::vector<std::vector<float>> silence(2, std::vector<float>(block, 0.0f));
    for (int second = 0; second < 600; ++second)
    {
        // Stop Prob 1 would silence everything; let the slices play from time to time.
        h.zone["Global/Stop Prob"] = (second / 10) % 2 == 0 ? 1.0f : 0.2f;
        const auto out = h.run(second < 300 ? signal : silence);
        for (const auto& channel : out)
            for (const float s : channel)
            {
                ASSERT_TRUE(std::isfinite(s)) << "second " << second;
                peak = std::max(peak, std::fabs(s));
            }
    }
    RecordProperty("peak", std::to_string(peak));
    EXPECT_LE(peak, bound);
    EXPECT_GT(peak, 0.1f);
}

TEST(Stability, APlayingPositionThatNeverMovesKeepsSlicesAndRepeatsOnTheirGrid)
{
    // Some hosts report playing while their position stands still (a held transport, a zero-length
    // loop). Rendered past the clock's count period (about six minutes at 48 kHz), slices and repeats
    // keep coming at their spacing. Each input sample is its index modulo the slice ring's length, that
    // is the ring position it is written to, so the output tells where it plays from: a reversed slice
    // plays sample t - j at t + j (out + n holds its value) and a lane's pass reads on through the ring
    // from its start (out - n holds). The held value changes only at a slice tick or a pass restart and
    // settles after their 128-sample crossfades: the points counted are where it settles, once the ring
    // has been written all round (Mix has long settled on 1 by then).
    struct Case
    {
        const char* zone; // set to 1
        int direction;    // +1 where out + n holds between points, -1 where out - n does
        int spacing;      // at 120 BPM and 48 kHz
    };
    const Case cases[] = {{"Global/Reverse Prob", 1, 6000}, // sixteenth slices
                          {"1-4D/Prob", -1, 36000}};        // passes restart on dotted quarters
    const int ring = EngineConstants::forSampleRate(48000).captureRing.length;
    const int settled = 1000; // samples: longer than any crossfade
    const int block = 512;
    const int total = TempoClock::countPeriod + 3 * 36000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.zone);
        EngineHarness h;
        h.zone[c.zone] = 1.0f;
        h.zone["Host/Playing"] = 1.0f;
        h.zone["Host/Beat Phase"] = 5.25f;

        std::vector<std::vector<float>> input(2, std::vector<float>(block)), output = input;
        const float* in[2] = {input[0].data(), input[1].data()};
        float* out[2] = {output[0].data(), output[1].data()};
        std::vector<int> points;
        int held = -1;
        int heldFrom = 0;
        for (int done = 0; done < total; done += block)
        {
            for (int i = 0; i < block; ++i)
                input[0][static_cast<size_t>(i)] = static_cast<float>((done + i) % ring);
            h.engine->compute(block, in, out);
            for (int i = 0; i < block; ++i)
            {
                const int n = done + i;
                const int source = static_cast<int>(output[0][static_cast<size_t>(i)]);
                const int value = ((source + c.direction * n) % ring + ring) % ring;
                if (value != held)
                {
                    held = value;
                    heldFrom = n;
                }
                else if (n - heldFrom == settled && heldFrom >= ring)
                {
                    points.push_back(heldFrom);
                }
            }
        }

        ASSERT_GE(points.size(), 2u);
        EXPECT_GT(points.back(), total - 2 * c.spacing); // still coming at the end
        // Near a period's end the clock's position resolves up to two samples (see TempoClockTest).
        for (size_t k = 1; k < points.size(); ++k)
            ASSERT_NEAR(points[k] - points[k - 1], c.spacing, 3) << "at sample " << points[k];
    }
}
