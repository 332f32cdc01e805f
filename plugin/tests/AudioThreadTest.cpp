/*
 * Checks first that the guard counts what it should, then that processBlock makes no allocation
 * and takes no lock across 200 blocks of changing tempo, transport, parameters and block sizes.
 */
#include "AudioThreadGuard.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <mutex>

TEST(AudioThreadGuard, SeesAllocationsAndLocks)
{
    AudioThreadGuard guard;
    auto p = std::make_unique<int>(3);
    std::vector<float> v(100);
    std::mutex m;
    {
        std::lock_guard lock(m);
    }
    // One allocation each for make_unique and the vector's storage; locking the std::mutex reaches
    // pthread_mutex_lock once.
    EXPECT_EQ(guard.allocations(), 2);
    EXPECT_EQ(guard.locks(), 1);
}

TEST(AudioThread, ProcessBlockNeitherAllocatesNorLocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    ProcessorTestAccess access(*processor);
    FakePlayHead playHead;
    processor->prepareToPlay(48000.0, 512);
    processor->setPlayHead(&playHead);

    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    juce::Random random(1);
    for (int block = 0; block < 200; ++block)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(90.0 + block);
        info.setPpqPosition(block * 0.5);
        info.setIsPlaying(block % 3 != 0);
        playHead.position = info;
        if (block % 50 == 25)
            playHead.position.reset();
        // Parameters change between blocks as host automation would.
        access.parameter("/Mavrisk/Global/Granularity").setValueNotifyingHost(random.nextFloat());
        access.parameter("/Mavrisk/1-4/Trig").setValueNotifyingHost(block % 2 ? 1.0f : 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);

        // Sizes cycle through 1 to 2048, e.g. block 14 gives 1 + 518 = 519 samples, more than the
        // 512 given to prepareToPlay.
        const int n = 1 + (block * 37) % 2048; // also longer than announced
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, 0, n);
        // Created after the parameter changes and the noise fill, so only processBlock itself is
        // measured.
        AudioThreadGuard guard;
        processor->processBlock(view, midi);
        ASSERT_EQ(guard.allocations(), 0) << "block " << block;
        ASSERT_EQ(guard.locks(), 0) << "block " << block;
    }
}
