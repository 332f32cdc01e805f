#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

// The left input is its own sample index, so every output sample names the input sample it replays.
// Transport stopped, 120 BPM, 48 kHz: the 1/16 lane loops 6000 samples, 1/8 12,000 and 1/1 96,000.
namespace
{
constexpr int sixteenthLane = 6000;
constexpr int eighthLane = 12000;
constexpr int wholeLane = 96000;

float at(const std::vector<std::vector<float>>& out, int i)
{
    return out[0][static_cast<size_t>(i)];
}
float f(int i)
{
    return static_cast<float>(i);
}
} // namespace

TEST(VoicePlayback, HandLaneLoopsTheAudioBeforeThePressWithDeclickedPasses)
{
    EngineHarness h;
    const int press = 100000;
    const int release = press + 40000; // 4,000 samples into the fourth pass
    const auto out = h.runWithChanges(indexSignal(release + 200),
                                      {{press, "1-8/Trig", 1.0f}, {release, "1-8/Trig", 0.0f}});

    EXPECT_EQ(at(out, press - 1), f(press - 1));
    // The first pass fades in against the stream and has no declick of its own.
    EXPECT_EQ(at(out, press), f(press - eighthLane) / 128.0f + f(press) * (127.0f / 128.0f));
    for (int k = 127; k < eighthLane; ++k)
        ASSERT_EQ(at(out, press + k), f(press - eighthLane + k)) << k;

    // The second pass begins on the audio that followed the loop and fades into the loop over 128 samples.
    EXPECT_EQ(at(out, press + eighthLane), f(press));
    EXPECT_EQ(at(out, press + eighthLane + 127),
              f(press - eighthLane + 127) * (127.0f / 128.0f) + f(press + 127) * (1.0f / 128.0f));
    EXPECT_EQ(at(out, press + eighthLane + 128), f(press - eighthLane + 128));

    // Release: the loop reads on from where it was while the stream fades back in over 128 samples.
    EXPECT_EQ(at(out, release - 1), f(press - eighthLane + 3999));
    for (int k = 0; k < 127; ++k)
    {
        const float wet = static_cast<float>(127 - k) / 128.0f;
        ASSERT_EQ(at(out, release + k),
                  f(press - eighthLane + 4000 + k) * wet + f(release + k) * (1.0f - wet))
            << k;
    }
    EXPECT_EQ(at(out, release + 127), f(release + 127));
}

TEST(VoicePlayback, ShorterLaneTakesOverWithACrossfadeAndHandsBack)
{
    EngineHarness h;
    const int wholeStart = 100000;
    const int sixteenthStart = wholeStart + 20000;
    const int sixteenthEnd = sixteenthStart + 5000;
    const auto out = h.runWithChanges(indexSignal(sixteenthEnd + 1000), {{wholeStart, "1-1/Trig", 1.0f},
                                                                         {sixteenthStart, "1-16/Trig", 1.0f},
                                                                         {sixteenthEnd, "1-16/Trig", 0.0f}});

    const auto wholeRead = [&](int i) { return f(i - wholeLane); }; // its first pass
    // The 1/16 repeats the sixteenth before the point the 1/1 loop was playing.
    const int anchor = sixteenthStart - 1 - wholeLane;
    const auto sixteenthRead = [&](int i) { return f(anchor - sixteenthLane + (i - sixteenthStart)); };

    for (int k = 0; k < 128; ++k)
    {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        const int i = sixteenthStart + k;
        ASSERT_EQ(at(out, i), sixteenthRead(i) * ramp + wholeRead(i) * (1.0f - ramp)) << k;
    }
    for (int i = sixteenthStart + 128; i < sixteenthEnd; ++i)
        ASSERT_EQ(at(out, i), sixteenthRead(i)) << i;

    // Back to the 1/1 lane where its own counter has reached, again over 128 samples.
    for (int k = 0; k < 128; ++k)
    {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        const int i = sixteenthEnd + k;
        ASSERT_EQ(at(out, i), wholeRead(i) * ramp + sixteenthRead(i) * (1.0f - ramp)) << k;
    }
    EXPECT_EQ(at(out, sixteenthEnd + 128), wholeRead(sixteenthEnd + 128));
}

TEST(VoicePlayback, AGridLockedPassEndingOffItsLengthContinuesFromWhereItGot)
{
    // 44.1 kHz, 120 BPM: a sixteenth is 5512.5 samples, so the 1/16 lane's grid-locked passes alternate
    // between 5512 and 5513 samples against its length of 5513. Every pass after the first begins with the
    // sample after the last one its predecessor played: with the input its own index, two whole-numbered
    // outputs in a row (the rest are blends of the declick) always step by exactly one.
    EngineHarness h(44100);
    h.zone["1-16/Prob"] = 1.0f;
    const auto out = runPlaying(h, indexSignal(44100 * 3), 0.0);
    const auto whole = [&](int i) { return at(out, i) == std::floor(at(out, i)); };
    int passStarts = 0;
    for (int i = 22050; i + 1 < 44100 * 3; ++i) // long after the first pass and the Mix's settling
    {
        if (!whole(i - 1) || !whole(i))
            continue;
        ASSERT_EQ(at(out, i) - at(out, i - 1), 1.0f) << i;
        passStarts += whole(i + 1) ? 0 : 1; // a declick begins after a pass's first sample
    }
    EXPECT_GT(passStarts, 14);
}

TEST(VoicePlayback, AVoiceStartedAgainWhileHeardCrossfadesFromItsOldLoop)
{
    // The 1/4 lane runs by chance; pressed by hand (Quantize off) it starts again from the point being
    // heard, and its old loop, read on, fades out under the new one.
    EngineHarness h;
    const int press = 130000;
    const auto out =
        h.runWithChanges(indexSignal(press + 1000), {{100000, "1-4/Prob", 1.0f}, {press, "1-4/Trig", 1.0f}});
    const float heardBefore = at(out, press - 1);
    const float newStart = heardBefore; // the point heard last, its start source
    for (int k = 0; k < 128; ++k)
    {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        const float oldLoop = heardBefore + 1.0f + static_cast<float>(k);
        const float newLoop = newStart - 24000.0f + static_cast<float>(k);
        ASSERT_EQ(at(out, press + k), newLoop * ramp + oldLoop * (1.0f - ramp)) << k;
    }
}

TEST(VoicePlayback, RearrangeReplaysWholeSlicesBackUniformly)
{
    EngineHarness h;
    h.zone["Global/Rearrange Prob"] = 1.0f;
    const int slices = 600;
    const auto out = h.run(indexSignal(6000 * slices + 6000));
    ASSERT_EQ(at(out, 5000), f(5000)); // the first slice plays as it is

    std::map<int, int> histogram;
    for (int s = 15; s < slices; ++s) // once 15 slices of audio exist
    {
        const int i = 6000 * s + 3000; // mid-slice, well after the 128-sample change
        const int distance = i - static_cast<int>(at(out, i));
        ASSERT_EQ(distance % 6000, 0) << "slice " << s << " distance " << distance;
        ++histogram[distance / 6000];
    }
    ASSERT_EQ(histogram.begin()->first, 1);
    ASSERT_EQ(histogram.rbegin()->first, 15);
    for (const auto& [k, count] : histogram)
        EXPECT_GT(count, (slices / 15) / 2) << k << " slices back";
}

TEST(VoicePlayback, RearrangeNeverReachesPastTheRings)
{
    // 192 kHz, 60 BPM, 4 slices per bar: three slices back would be exactly the ring's length.
    EngineHarness h(192000);
    h.zone["Global/BPM"] = 60.0f;
    h.zone["Global/Granularity"] = 1.0f;
    h.zone["Global/Rearrange Prob"] = 1.0f;
    const int slice = 192000;
    const int slices = 60;
    const auto out = h.run(indexSignal(slice * slices + slice));

    // At 192 kHz the smoothed Mix settles a hair (about 1e-4) below 1, so the replayed sample carries a
    // trace of the live one: take each distance to the nearest whole sample count within 200.
    const std::vector<int> candidates = {192000, 384000, 575488, 576000};
    std::map<int, int> distances;
    for (int s = 3; s < slices; ++s)
    {
        const int i = slice * s + slice / 2;
        const int measured = i - static_cast<int>(at(out, i));
        for (const int c : candidates)
            if (std::abs(measured - c) < 200)
                ++distances[c];
    }
    EXPECT_EQ(distances.size(), 3u);
    EXPECT_EQ(distances.count(192000), 1u);
    EXPECT_EQ(distances.count(384000), 1u);
    EXPECT_EQ(distances.count(575488), 1u);
}

TEST(VoicePlayback, EngineOutputIsTheSameForAnyBlockSplit)
{
    const auto input = noise(300000, 9);
    // Every stage at work: chance lanes, rearrange, slow/stop/reverse, the pad and its echo.
    const auto configure = [](EngineHarness& h)
    {
        h.zone["Global/Rearrange Prob"] = 0.4f;
        h.zone["Global/Granularity"] = 4.0f;
        h.zone["Global/Quantize"] = 1.0f;
        for (const char* lane : {"1-32", "1-8T", "1-4", "1-4D", "1-1"})
            h.zone[std::string(lane) + "/Prob"] = 0.5f;
        h.zone["Global/Slow Prob"] = 0.2f;
        h.zone["Global/Stop Prob"] = 0.1f;
        h.zone["Global/Reverse Prob"] = 0.3f;
        h.zone["Global/Fade"] = 0.8f;
        h.zone["Pad/X"] = 0.35f;
        h.zone["Pad/Touch"] = 1.0f;
    };
    EngineHarness whole;
    configure(whole);
    const auto reference = whole.run(input, {300000});

    std::mt19937 random(3);
    std::vector<int> sizes;
    for (int i = 0; i < 200; ++i)
        sizes.push_back(std::uniform_int_distribution<int>(1, 4096)(random));
    EngineHarness split;
    configure(split);
    const auto output = split.run(input, sizes);
    EXPECT_EQ(output, reference);
    EXPECT_NE(output, input); // the scene does repeat
}

TEST(VoicePlayback, CloneOfARunningEngineContinuesIdentically)
{
    EngineHarness h;
    h.zone["Global/Rearrange Prob"] = 0.5f;
    h.zone["1-4T/Prob"] = 0.7f;
    h.zone["1-2/Prob"] = 0.7f;
    h.zone["Global/Slow Prob"] = 0.3f;
    h.zone["Global/Reverse Prob"] = 0.3f;
    h.zone["Pad/Hold"] = 1.0f;
    h.zone["Global/Fade"] = 1.0f;
    h.run(noise(150000, 1));
    std::unique_ptr<dsp> copy = h.engine->clone();

    const auto input = noise(100000, 2);
    const auto expected = h.run(input);
    std::vector<std::vector<float>> output(2, std::vector<float>(input[0].size()));
    const float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};
    copy->compute(100000, in, out);
    EXPECT_EQ(output, expected);
    EXPECT_NE(output, input);
}
