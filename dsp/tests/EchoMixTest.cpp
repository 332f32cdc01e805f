/*
 * Tests the echo and the wet/dry mix. Some tests run the whole engine through EngineHarness: they
 * check when an echo sounds after a pad touch, that output is exactly dry without the pad or at
 * Mix 0, and that the echo stays bounded at low sample rates. The others drive EchoMix directly:
 * each prepares one block from reset zones, then per sample calls advance for gains, process with
 * a line and a channel, and finishSample, in that order.
 */
#include "EchoMix.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Reads sample i of the left channel only.
float at(const std::vector<std::vector<float>>& out, int i)
{
    return out[0][static_cast<size_t>(i)];
}
} // namespace

TEST(EchoMix, EchoFollowsThePadThreeQuartersOfABeatLater)
{
    struct Case
    {
        float fade;
        bool echoes;
    };
    for (const auto c : {Case{1.0f, true}, Case{0.3f, true}, Case{0.0f, false}})
    {
        EngineHarness h;
        h.zone["Global/Fade"] = c.fade;
        // At the harness's 48 kHz and the default 120 BPM, a beat is 24000 samples, so three
        // quarters of a beat falls 18000 samples after the touch. The checks skip 17990 to 18010
        // around that point.
        const int touch = 200000;
        const int release = touch + 2000;
        const auto input = noise(touch + 40000, 6);
        // The harness splits blocks at these samples so the touch and release land exactly.
        const auto out = h.runWithChanges(input, {{touch, "Pad/Touch", 1.0f}, {release, "Pad/Touch", 0.0f}});
        const auto echo = [&](int i) { return at(out, i) - input[0][static_cast<size_t>(i)]; };

        // After the release the output is the input plus the echo.
        for (int i = release + 128; i < touch + 17990; ++i)
            ASSERT_EQ(echo(i), 0.0f) << "fade " << c.fade << " at " << i - touch;
        float tail = 0.0f;
        for (int i = touch + 18010; i < touch + 20000; ++i)
            tail = std::max(tail, std::fabs(echo(i)));
        // The bound scales with fade: at 0.3 the tail must exceed 0.015, and at fade 0 it must be
        // exactly zero.
        if (c.echoes)
            EXPECT_GT(tail, 0.05f * c.fade);
        else
            EXPECT_EQ(tail, 0.0f);
    }
}

// With Mix at its default and the pad never touched, every sample after the 20000-sample settling
// point equals the input.
TEST(EchoMix, NoPadNoEcho)
{
    EngineHarness h;
    h.zone["Global/Fade"] = 1.0f;
    const auto input = noise(100000, 7);
    const auto out = h.run(input);
    for (int i = 20000; i < 100000; ++i)
        ASSERT_EQ(at(out, i), input[0][static_cast<size_t>(i)]);
}

// Every repeat source is active here, yet at Mix 0 the output must still be bit-identical to the
// input once settled.
TEST(EchoMix, SettledMixZeroIsTheDryInputExactly)
{
    EngineHarness h;
    h.zone["Global/Mix"] = 0.0f;
    h.zone["Global/Rearrange Prob"] = 1.0f;
    h.zone["Global/Reverse Prob"] = 0.5f;
    h.zone["1-8/Prob"] = 1.0f;
    h.zone["Pad/Touch"] = 1.0f;
    const auto input = noise(100000, 8);
    const auto out = h.run(input);
    for (int i = 20000; i < 100000; ++i)
        ASSERT_EQ(at(out, i), input[0][static_cast<size_t>(i)]);
}

TEST(EchoMix, MixRisesFromZeroAfterAResetWithItsTimeConstant)
{
    // Wet 0 against dry 1: the output is 1 - mix, which falls as exp(-t * 44.1).
    const auto k = EngineConstants::forSampleRate(48000);
    ControlZones zones{};
    zones.reset();
    // The block is prepared once from reset zones and reused for all 2000 samples, so only the
    // per-sample mix ramp changes.
    const auto block = EchoMix::prepareBlock(zones, k, TempoClock::prepareBlock(zones, k));
    EchoMix echo;
    EchoMix::Line line(k.echoLineLength);
    EchoMix::Channel channel;
    std::vector<float> dry;
    for (int i = 0; i < 2000; ++i)
    {
        const auto gains = echo.advance(block, k, false);
        dry.push_back(echo.process(gains, 0.0f, 1.0f, line, channel, k));
        echo.finishSample();
    }
    // The first sample moves one step of 44.1/48000 from 1, giving about 0.99908.
    EXPECT_NEAR(dry[0], 1.0f - 44.1f / 48000.0f, 1e-6f);
    // 48000 / 44.1 truncates to 1088 samples, where the value should be near exp(-1), about 0.368.
    const int timeConstant = static_cast<int>(48000.0 / 44.1); // 22.7 ms
    EXPECT_NEAR(dry[static_cast<size_t>(timeConstant)], std::exp(-1.0f), 0.002f);
}

TEST(EchoMix, EchoFilterStaysStableAtLowSampleRates)
{
    for (const int rate : {8000, 9000, 11025, 22050})
    {
        EngineHarness h(rate);
        h.zone["Global/Fade"] = 1.0f;
        h.zone["Pad/Touch"] = 1.0f;
        h.zone["Global/Mix"] = 0.0f; // the echo runs whatever the mix
        // Twenty seconds with the pad held fill the echo path. The second run then releases it at
        // Mix 1, so the decaying filter is heard, and must stay finite and below 3.
        auto input = noise(rate * 20, 5);
        h.run(input);
        h.zone["Global/Mix"] = 1.0f;
        h.zone["Pad/Touch"] = 0.0f;
        const auto out = h.run(noise(rate * 20, 6));
        float peak = 0.0f;
        for (const float s : out[0])
        {
            ASSERT_TRUE(std::isfinite(s)) << rate;
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_LT(peak, 3.0f) << rate;
    }
}

TEST(EchoMix, EchoCounterWrapsWithoutAGlitch)
{
    // After 2^32 samples (about a day at 48 kHz) the write index wraps; the echo must not notice.
    const auto k = EngineConstants::forSampleRate(48000);
    ControlZones zones{};
    zones.reset();
    zones.fade = 1.0f;
    const auto block = EchoMix::prepareBlock(zones, k, TempoClock::prepareBlock(zones, k));
    EchoMix fresh;
    // The copy is moved to 3000 samples before the counter wraps, so the wrap happens at sample
    // 3000 of the comparison, after the 2000 engaged samples.
    EchoMix old = fresh;
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 32) - 3000; ++i)
        old.finishSample();

    auto freshLine = std::make_unique<EchoMix::Line>(k.echoLineLength);
    auto oldLine = std::make_unique<EchoMix::Line>(k.echoLineLength);
    EchoMix::Channel freshChannel;
    EchoMix::Channel oldChannel;
    const auto input = noise(40000, 3);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        const bool engaged = i < 2000;
        const auto freshGains = fresh.advance(block, k, engaged);
        const auto oldGains = old.advance(block, k, engaged);
        const float a = fresh.process(freshGains, input[0][i], input[1][i], *freshLine, freshChannel, k);
        const float b = old.process(oldGains, input[0][i], input[1][i], *oldLine, oldChannel, k);
        // Every sample must match exactly, both while engaged and through the wrap.
        ASSERT_EQ(a, b) << i;
        fresh.finishSample();
        old.finishSample();
    }
}
