/*
 * Drives the processor the way a strict validator does, through a Host that owns it, a fake play
 * head and a seeded noise source. play splits each block into parts, measures each processBlock
 * call under a guard and afterwards checks every output sample for NaN, infinity and subnormals.
 * One test sweeps three rates, five block sizes and automation on and off; the other calls
 * prepareToPlay with a new rate and size at each step, without releaseResources, and then plays
 * blocks of a different length than announced.
 */
#include "AudioThreadGuard.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

// What a strict plug-in validator asks of the audio path: any rate and block size, automation every
// 32 samples, blocks shorter than announced, a new rate without releaseResources. The output stays
// finite and free of subnormals, and processBlock neither allocates nor locks.
namespace
{
struct Host
{
    std::unique_ptr<MavriskAudioProcessor> processor = std::make_unique<MavriskAudioProcessor>();
    FakePlayHead playHead;
    juce::MidiBuffer midi;
    juce::Random random{42};

    // The processor is created by its member initializer before this runs, so the play head is
    // attached here, before any prepareToPlay.
    Host() { processor->setPlayHead(&playHead); }

    // Processes `samples` of noise in blocks of `blockSize`, checking every output sample.
    void play(int samples, int blockSize, double sampleRate, bool automate)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        double quarter = 0.0;
        // Runs whole blocks while done < samples, so the last block may pass samples: 22050
        // samples in blocks of 64 makes 345 blocks.
        for (int done = 0; done < samples; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm(128.0);
            info.setPpqPosition(quarter);
            info.setIsPlaying(true);
            playHead.position = info;
            // Advances the song position by the block's length in quarter notes at 128 BPM: 512
            // samples at 48000 Hz adds 512 * 128 / 60 / 48000, about 0.0228.
            quarter += blockSize * 128.0 / 60.0 / sampleRate;

            // Automation lands every 32 samples: the host splits its block there.
            const int step = automate ? 32 : blockSize;
            for (int offset = 0; offset < blockSize; offset += step)
            {
                if (automate)
                    for (auto* p : processor->getParameters())
                        p->setValueNotifyingHost(random.nextFloat());
                // A view into the block rather than a copy, so processBlock writes in place and
                // the output check below sees every part; min() trims a last part shorter than 32.
                juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, offset,
                                              std::min(step, blockSize - offset));
                AudioThreadGuard guard;
                processor->processBlock(part, midi);
                ASSERT_EQ(guard.allocations(), 0);
                ASSERT_EQ(guard.locks(), 0);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float s = buffer.getSample(ch, i);
                    ASSERT_TRUE(std::isfinite(s)) << "sample " << done + i;
                    ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << "sample " << done + i;
                }
        }
    }
};
} // namespace

TEST(HostConditions, AnyRateAndBlockSizeWithAndWithoutAutomation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int blockSize : {64, 128, 256, 512, 1024})
            for (const bool automate : {false, true})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << blockSize << " samples"
                                                << (automate ? ", automated" : ""));
                Host host;
                host.processor->prepareToPlay(rate, blockSize);
                host.play(static_cast<int>(rate / 2), blockSize, rate, automate);
            }
}

TEST(HostConditions, NewRatesAndSizesWithoutReleaseAndShortBlocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Host host;
    ProcessorTestAccess access(*host.processor);
    struct Step
    {
        double rate;
        int announced;
        int used;
        int engineRate;
    };
    const Step steps[] = {
        {48000.0, 512, 512, 48000}, {96000.0, 256, 100, 96000},    {22050.0, 1024, 1, 22050},
        {192000.0, 64, 64, 192000}, {384000.0, 2048, 777, 384000}, {44100.0, 128, 33, 44100},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.rate);
        host.processor->prepareToPlay(s.rate, s.announced); // no releaseResources in between
        EXPECT_EQ(access.engineSampleRate(), s.engineRate);
        host.play(s.used * 40, s.used, s.rate, false);
    }
}
