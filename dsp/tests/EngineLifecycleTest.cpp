#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>

TEST(EngineLifecycle, InitResetsEveryZoneToItsInitValue)
{
    EngineHarness h;
    for (auto& [key, zone] : h.zone.zones)
        *zone = 123.0f;
    h.engine->instanceInit(44100);

    // The init values as the control tree declares them, zone by zone.
    struct InitValues : ControlCollector
    {
        std::map<const float*, float> byZone;
        void addControl(const Control& control) override { byZone[control.zone] = control.init; }
    } declared;
    h.engine->buildUserInterface(&declared);
    ASSERT_EQ(h.zone.zones.size(), 37u);
    ASSERT_EQ(declared.byZone.size(), 37u);
    for (const auto& [key, zone] : h.zone.zones)
        EXPECT_EQ(*zone, declared.byZone.at(zone)) << key;
}

TEST(EngineLifecycle, SampleRateIsKeptAsGivenButClampedForConstants)
{
    struct Case
    {
        int rate;
        float fs;
    };
    for (const auto& c : {Case{44100, 44100.0f}, Case{352800, 352800.0f}, Case{384000, 384000.0f},
                          Case{768000, 384000.0f}, Case{0, 1.0f}, Case{-5, 1.0f}})
    {
        const auto k = EngineConstants::forSampleRate(c.rate);
        EXPECT_EQ(k.sampleRate, c.rate);
        EXPECT_EQ(k.fs, c.fs) << c.rate;
        EXPECT_EQ(k.laneFactors[8], 240.0f * c.fs);
    }
    EngineHarness h(384000);
    EXPECT_EQ(h.engine->getSampleRate(), 384000);
}

TEST(EngineLifecycle, TripletLaneFactorsUseTheirExactFloats)
{
    const auto k = EngineConstants::forSampleRate(1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(k.laneFactors[4]), 0x42200001u); // 1/4T
    EXPECT_EQ(std::bit_cast<std::uint32_t>(k.laneFactors[2]), 0x419ffffdu); // 1/8T
    const float expected[] = {7.5f, 15.0f, 30.0f, 60.0f, 90.0f, 120.0f, 240.0f};
    const int lanes[] = {0, 1, 3, 5, 6, 7, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(k.laneFactors[lanes[i]], expected[i]);
}

TEST(EngineLifecycle, DefaultsPassInputThroughForAnyBlockSplit)
{
    const auto input = noise(20000);
    EngineHarness whole;
    const auto reference = whole.run(input, {20000});

    std::mt19937 random(7);
    std::vector<int> sizes;
    for (int i = 0; i < 64; ++i)
        sizes.push_back(std::uniform_int_distribution<int>(1, 4096)(random));
    EngineHarness split;
    const auto output = split.run(input, sizes);

    EXPECT_EQ(output, reference);
    // Up to rounding while Mix rises after the reset, exactly once it has settled.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[ch].size(); ++i)
            if (i < 12000)
                ASSERT_NEAR(output[ch][i], input[ch][i], 1e-6f) << "channel " << ch << " sample " << i;
            else
                ASSERT_EQ(output[ch][i], input[ch][i]) << "channel " << ch << " sample " << i;
}

TEST(EngineLifecycle, CloneContinuesExactlyLikeTheOriginal)
{
    EngineHarness h;
    h.run(noise(30000, 3));
    auto copy = h.engine->clone();

    const auto input = noise(30000, 4);
    const auto expected = h.run(input);
    h.engine.reset(static_cast<MavriskDSP*>(copy.release()));
    EXPECT_EQ(h.run(input), expected);
}

TEST(EngineLifecycle, AnEmptyBlockChangesNothing)
{
    // A lane pressed just before an empty block starts on the next block's first sample, as without it.
    const auto input = noise(20000, 12);
    const auto render = [&input](bool emptyBlock)
    {
        EngineHarness h;
        const std::vector<std::vector<float>> first = {{input[0].begin(), input[0].begin() + 1000},
                                                       {input[1].begin(), input[1].begin() + 1000}};
        const std::vector<std::vector<float>> rest = {{input[0].begin() + 1000, input[0].end()},
                                                      {input[1].begin() + 1000, input[1].end()}};
        h.run(first);
        h.zone["1-8/Trig"] = 1.0f;
        if (emptyBlock)
        {
            float none = 0.0f;
            const float* in[2] = {&none, &none};
            float* out[2] = {&none, &none};
            h.engine->compute(0, in, out);
        }
        return h.run(rest);
    };
    const auto reference = render(false);
    EXPECT_EQ(render(true), reference);
    EXPECT_NE(reference[0][5000], input[0][6000]); // the lane does repeat
}

TEST(EngineLifecycle, ARepeatHeldFromTheFirstSampleFadesInFromVoiceZero)
{
    // Like every per-sample value, the selected voice is 0 after a reset: a lane already held on the
    // first sample crossfades from voice 0 over the voice ramp.
    EngineHarness h;
    h.zone["1-8/Trig"] = 1.0f;
    const std::vector<std::vector<float>> constant(2, std::vector<float>(48000, 0.5f));
    const auto out = h.run(constant);
    EXPECT_FLOAT_EQ(out[0][63], 0.4928587f);
    EXPECT_FLOAT_EQ(out[1][63], 0.4928587f);
}

namespace
{
// The first sample at or after `from` where the left output leaves the input, or -1.
int firstDeparture(const std::vector<std::vector<float>>& out, const std::vector<std::vector<float>>& in,
                   int from)
{
    for (size_t i = static_cast<size_t>(from); i < in[0].size(); ++i)
        if (out[0][i] != in[0][i])
            return static_cast<int>(i);
    return -1;
}
} // namespace

TEST(EngineLifecycle, PlayStartingMidBarWaitsForTheNextGridPoint)
{
    // 200 BPM at 48 kHz: a quarter note is 14,400 samples. Play starts at quarter 7.3, after the engine
    // has stood there stopped (its host phases stale). The next 1/8T and 1/4T point is at quarter
    // 7 1/3, 480 samples on; the next sixteenth (a slice at Granularity 16) at 7.5, 2,880 samples on,
    // where a slow slice leaves the input one sample later.
    struct Case
    {
        const char* zone;
        int departure;
    };
    for (const auto& c : {Case{"1-4T/Prob", 480}, Case{"1-8T/Prob", 480}, Case{"Global/Slow Prob", 2881}})
    {
        SCOPED_TRACE(c.zone);
        EngineHarness h;
        h.zone["Global/BPM"] = 200.0f;
        h.zone["Host/Beat Phase"] = 7.3f;
        h.run(noise(24000)); // Mix settles; nothing plays while every chance is 0

        h.zone[c.zone] = 1.0f;
        const auto input = indexSignal(6000);
        const auto out = runPlaying(h, input, 7.3);
        EXPECT_NEAR(firstDeparture(out, input, 0), c.departure, 1);
    }
}

TEST(EngineLifecycle, PlayStartingOnABarRightAfterAResetSoundsAsItAlwaysHas)
{
    EngineHarness h;
    h.zone["Global/BPM"] = 200.0f;
    h.zone["1-4T/Prob"] = 1.0f;
    h.zone["1-8T/Prob"] = 1.0f;
    h.zone["Global/Slow Prob"] = 1.0f;
    const auto out = runPlaying(h, noise(96000, 5), 4.0);
    std::uint64_t digest = 1469598103934665603ull; // FNV-1a of the output's bits
    for (const auto& channel : out)
        for (const float s : channel)
            digest = (digest ^ std::bit_cast<std::uint32_t>(s)) * 1099511628211ull;
    EXPECT_EQ(digest, 0x7926dadd3fe007ecull) << std::hex << "digest 0x" << digest;
}
