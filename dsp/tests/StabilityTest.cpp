#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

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
