#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>

// Ten seconds through every stage, with automation, reduced to a 64-bit digest of the output's bits.
// The engine is deterministic to the bit, so any change to what it computes changes the digest: a
// refactoring must keep it, a deliberate change of sound updates it (and says so in its commit).
namespace
{
std::uint64_t digest(const std::vector<std::vector<float>>& audio)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const auto& channel : audio)
        for (const float s : channel)
        {
            h ^= std::bit_cast<std::uint32_t>(s);
            h *= 1099511628211ull;
        }
    return h;
}
} // namespace

TEST(GoldenRender, EveryStageGivesTheSameBitsAsBefore)
{
    EngineHarness h;
    const char* lanes[] = {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"};
    for (const char* lane : lanes)
        h.zone[std::string(lane) + "/Prob"] = 0.15f;
    h.zone["Global/Rearrange Prob"] = 0.3f;
    h.zone["Global/Slow Prob"] = 0.2f;
    h.zone["Global/Stop Prob"] = 0.1f;
    h.zone["Global/Reverse Prob"] = 0.25f;
    h.zone["Global/Granularity"] = 4.0f;
    h.zone["Global/Fade"] = 0.7f;
    h.zone["Global/Mix"] = 0.9f;

    const auto input = noise(480000, 77);
    const auto out = h.runWithChanges(input,
                                      {{48000, "1-8/Trig", 1.0f},
                                       {60000, "1-8/Trig", 0.0f},
                                       {100000, "Pad/X", 0.2f},
                                       {100000, "Pad/Touch", 1.0f},
                                       {130000, "Pad/X", 0.8f},
                                       {150000, "Pad/Y", 0.6f},
                                       {170000, "Pad/Touch", 0.0f},
                                       {200000, "Global/Quantize", 1.0f},
                                       {210000, "1-4/Trig", 1.0f},
                                       {260000, "1-4/Trig", 0.0f},
                                       {300000, "Global/Stop Mode", 0.0f},
                                       {300000, "Global/Stop", 1.0f},
                                       {320000, "Global/Stop", 0.0f},
                                       {350000, "Global/Slow", 1.0f},
                                       {380000, "Global/Slow", 0.0f},
                                       {400000, "Global/BPM", 137.0f},
                                       {420000, "Pad/Hold", 1.0f},
                                       {450000, "Pad/Hold", 0.0f}},
                                      333);
    EXPECT_EQ(digest(out), 0x0865d617999d547aull) << std::hex << "digest 0x" << digest(out);
}
