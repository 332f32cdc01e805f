/*
 * Drives the processor directly, through a fake play head and `ProcessorTestAccess`, which reads
 * the engine's zones, parameters, sample rate and scratch size. The fixture prepares the processor
 * at 48 kHz with 512-sample blocks and attaches the play head. Parameter and play-head values
 * reach the zones only during `processBlock`, so tests set values, process a short silent block,
 * then read the zones. The tests cover host tempo and position feeding, per-unit snapping, bus
 * layouts, re-preparation, pass-through with the defaults, absence of subnormals, and parameter
 * changes made from another thread.
 */
#include "HostParameters.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
// Members are built in order: the processor before `access`, which holds a reference to it.
struct ProcessorFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MavriskAudioProcessor> processor = std::make_unique<MavriskAudioProcessor>();
    ProcessorTestAccess access{*processor};
    FakePlayHead playHead;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor->prepareToPlay(48000.0, 512);
        processor->setPlayHead(&playHead);
    }

    // A zero length is allowed and is used to check that an empty block changes nothing.
    void processSilence(int samples)
    {
        juce::AudioBuffer<float> buffer(2, samples);
        buffer.clear();
        processor->processBlock(buffer, midi);
    }
};

// A missing ppq or bpm is left unset in the position, not written as zero, so the processor sees
// the host as not reporting it.
juce::AudioPlayHead::PositionInfo positionAt(std::optional<double> ppq, std::optional<double> bpm,
                                             bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    if (ppq.has_value())
        info.setPpqPosition(*ppq);
    if (bpm.has_value())
        info.setBpm(*bpm);
    info.setIsPlaying(playing);
    return info;
}
} // namespace

TEST_F(ProcessorFixture, HostTempoFeedsTheBpmZoneOnlyWhenPositive)
{
    struct Case
    {
        const char* name;
        bool hasPlayHead;
        std::optional<double> bpm;
        float expectedZone;
        float expectedHostTempo;
    };
    // The BPM parameter is set to 90 so a zone of 90 shows the parameter's value got through.
    const Case cases[] = {
        {"no play head", false, std::nullopt, 90.0f, 90.0f},
        {"no tempo", true, std::nullopt, 90.0f, 90.0f},
        {"tempo zero", true, 0.0, 90.0f, 90.0f},
        {"tempo negative", true, -10.0, 90.0f, 90.0f},
        {"tempo 400 is not clamped", true, 400.0, 400.0f, 400.0f},
        {"tempo 133.5", true, 133.5, 133.5f, 133.5f},
    };
    // A fresh processor for each case, so a tempo kept from the previous case cannot satisfy the
    // check.
    for (const auto& c : cases)
    {
        processor = std::make_unique<MavriskAudioProcessor>();
        // A new access object is bound to the new processor.
        ProcessorTestAccess fresh{*processor};
        processor->prepareToPlay(48000.0, 512);
        auto& bpm = fresh.parameter("/Mavrisk/Global/BPM");
        bpm.setValueNotifyingHost(bpm.convertTo0to1(90.0f));
        playHead.position = positionAt(1.0, c.bpm, true);
        processor->setPlayHead(c.hasPlayHead ? &playHead : nullptr);
        processSilence(64);
        // Only a positive host tempo replaces the parameter's 90; 400 lies above the BPM range of
        // 60 to 300 yet passes through unclamped.
        EXPECT_EQ(fresh.zone("/Mavrisk/Global/BPM"), c.expectedZone) << c.name;
        EXPECT_EQ(processor->hostTempo.load(), c.expectedHostTempo) << c.name;
    }
}

// The editor shows the tempo the engine follows: the host's, and the BPM parameter's once it stops reporting.
TEST_F(ProcessorFixture, TheReportedTempoIsTheOneTheEngineFollows)
{
    playHead.position = positionAt(0.0, 140.0, true);
    processSilence(32);
    EXPECT_EQ(processor->hostTempo.load(), 140.0f);
    playHead.position = positionAt(0.0, std::nullopt, true);
    processSilence(32);
    processor->prepareToPlay(44100.0, 256);
    // The BPM default as the host parameter description declares it; re-preparing resets the
    // engine, and the reported tempo falls back to that same value.
    const auto declaredBpm = hostParameters()[*hostParameterIndex(ControlPaths::bpm)].range.defaultValue;
    EXPECT_EQ(access.zone("/Mavrisk/Global/BPM"), declaredBpm);
    EXPECT_EQ(processor->hostTempo.load(), declaredBpm);
}

TEST_F(ProcessorFixture, HostPositionBecomesABeatPhaseModuloTwelve)
{
    struct Case
    {
        std::optional<double> ppq;
        bool playing;
        float phase;
        float playingZone;
    };
    // The phase is the ppq position modulo 12, kept non-negative: 25.5 gives 1.5 and -1 gives 11.
    // Positions just below 12 or just below 0 leave about 11.999999999, which rounds to 12.0f as a
    // float. 1234567.125 minus 12 * 102880 gives 7.125. Not playing keeps the phase but sets
    // Playing to 0, and a missing ppq gives 0 for both even while playing.
    const Case cases[] = {
        {25.5, true, 1.5f, 1.0f},         {12.0, true, 0.0f, 1.0f},         {-1.0, true, 11.0f, 1.0f},
        {12.0 - 1e-9, true, 12.0f, 1.0f}, {11.9999999, true, 12.0f, 1.0f},  {-1e-9, true, 12.0f, 1.0f},
        {7.25, false, 7.25f, 0.0f},       {std::nullopt, true, 0.0f, 0.0f}, {1234567.125, true, 7.125f, 1.0f},
    };
    for (const auto& c : cases)
    {
        playHead.position = positionAt(c.ppq, 120.0, c.playing);
        processSilence(16);
        EXPECT_EQ(access.zone("/Mavrisk/Host/Beat_Phase"), c.phase) << (c.ppq ? *c.ppq : -999.0);
        EXPECT_EQ(access.zone("/Mavrisk/Host/Playing"), c.playingZone) << (c.ppq ? *c.ppq : -999.0);
    }

    // Without a play head both host zones return to 0.
    processor->setPlayHead(nullptr);
    processSilence(16);
    EXPECT_EQ(access.zone("/Mavrisk/Host/Beat_Phase"), 0.0f);
    EXPECT_EQ(access.zone("/Mavrisk/Host/Playing"), 0.0f);
}

TEST_F(ProcessorFixture, ZeroSampleBlockChangesNothing)
{
    playHead.position = positionAt(3.0, 100.0, true);
    processSilence(8);
    auto& mix = access.parameter("/Mavrisk/Global/Mix");
    mix.setValueNotifyingHost(0.25f);
    playHead.position = positionAt(5.0, 150.0, false);

    // An empty block pushes nothing to the engine: Mix is still its default of 1, and BPM and
    // phase keep the values from the previous block.
    processSilence(0);
    EXPECT_EQ(access.zone("/Mavrisk/Global/Mix"), 1.0f);
    EXPECT_EQ(access.zone("/Mavrisk/Global/BPM"), 100.0f);
    EXPECT_EQ(access.zone("/Mavrisk/Host/Beat_Phase"), 3.0f);
    EXPECT_EQ(processor->hostTempo.load(), 100.0f);

    // One sample is enough for both pending changes to land; 150 comes from the host tempo even
    // though transport is stopped.
    processSilence(1);
    EXPECT_EQ(access.zone("/Mavrisk/Global/Mix"), 0.25f);
    EXPECT_EQ(access.zone("/Mavrisk/Global/BPM"), 150.0f);
}

TEST_F(ProcessorFixture, ParametersReachTheirZonesInTheirOwnUnits)
{
    struct Case
    {
        const char* path;
        float normalised;
        float zone;
    };
    // The zone holds plain units after snapping. Granularity 0.75 * 4 = 3, and 0.6 gives 2.4,
    // which snaps to 2. BPM is 60 + 0.5 * 240 = 180. Stop_Mode and Trig fall to 0 below half. Fade
    // 0.314 snaps to the 0.01 step, written as 0.01f * 31 to match the float exactly.
    const Case cases[] = {
        {"/Mavrisk/Global/Granularity", 0.75f, 3.0f},
        {"/Mavrisk/Global/Granularity", 0.6f, 2.0f},
        {"/Mavrisk/Global/Granularity", 1.0f, 4.0f},
        {"/Mavrisk/Global/Stop_Mode", 0.2f, 0.0f},
        {"/Mavrisk/Global/BPM", 0.5f, 180.0f},
        {"/Mavrisk/1-8/Trig", 1.0f, 1.0f},
        {"/Mavrisk/1-8/Trig", 0.3f, 0.0f},
        {"/Mavrisk/Pad/X", 0.25f, 0.25f},
        {"/Mavrisk/Global/Fade", 0.3f, 0.3f},
        {"/Mavrisk/Global/Fade", 0.314f, 0.01f * 31.0f},
        {"/Mavrisk/Global/Slow_Amount", 0.885f, 0.885f},
    };
    for (const auto& c : cases)
    {
        access.parameter(c.path).setValueNotifyingHost(c.normalised);
        processSilence(4);
        EXPECT_EQ(access.zone(c.path), c.zone) << c.path << " at " << c.normalised;
    }
}

// Every parameter reaches the engine at exactly the init value the control tree declares for it (values
// such as 0.885 or 0.3 survive the round trip through the host's normalised value).
TEST_F(ProcessorFixture, FreshInstanceFeedsTheExactDefaults)
{
    // One block is needed before the defaults reach the zones.
    processSilence(4);
    ASSERT_EQ(hostParameters().size(), 35u);
    for (const auto& p : hostParameters())
        EXPECT_EQ(access.zone(p.path), p.range.defaultValue) << p.path;
}

TEST_F(ProcessorFixture, OnlyStereoInAndOutIsAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set input;
        Set output;
        bool accepted;
    };
    // Only stereo in with stereo out is accepted, and the empty layout below is also rejected.
    const Case cases[] = {
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"mono", Set::mono(), Set::mono(), false},
        {"mono in", Set::mono(), Set::stereo(), false},
        {"disabled input", Set::disabled(), Set::stereo(), false},
        {"5.1", Set::create5point1(), Set::create5point1(), false},
        {"stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.accepted) << c.name;
    }
    EXPECT_FALSE(processor->checkBusesLayoutSupported({}));
}

TEST_F(ProcessorFixture, PrepareAgainReinitialisesTheEngineAndKeepsParameters)
{
    auto& fade = access.parameter("/Mavrisk/Global/Fade");
    fade.setValueNotifyingHost(0.8f);
    processSilence(64);

    // A new rate and block size rebuild the engine, so the zone returns to its declared default
    // while the parameter keeps 0.8 and is fed back on the next block.
    processor->prepareToPlay(96000.0, 1024);
    EXPECT_EQ(access.engineSampleRate(), 96000);
    EXPECT_EQ(access.scratchCapacity(), 1024);
    const auto declaredFade =
        hostParameters()[*hostParameterIndex("/Mavrisk/Global/Fade")].range.defaultValue;
    EXPECT_EQ(access.zone("/Mavrisk/Global/Fade"), declaredFade); // reset by the engine until the next block
    EXPECT_FLOAT_EQ(fade.getValue(), 0.8f);

    processSilence(64);
    EXPECT_FLOAT_EQ(access.zone("/Mavrisk/Global/Fade"), 0.8f);

    // A fractional rate is truncated for the engine: 44100.7 gives 44100.
    processor->prepareToPlay(44100.7, 128);
    EXPECT_EQ(access.engineSampleRate(), 44100);
}

TEST_F(ProcessorFixture, PrepareAgainSilencesTheEngine)
{
    // No play head, so the host zones stay at 0 and only the noise below affects the engine.
    processor->setPlayHead(nullptr);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(3);
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
        processor->processBlock(buffer, midi);
    }

    // A lane pressed on silence would replay the noise above if the engine still held it.
    processor->prepareToPlay(48000.0, 512);
    // Pressing the whole-note lane on silent input; any non-zero sample would come from audio held
    // over from before the re-preparation.
    access.parameter("/Mavrisk/1-1/Trig").setValueNotifyingHost(1.0f);
    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
        ASSERT_EQ(buffer.getMagnitude(0, 512), 0.0f) << "block " << block;
    }
}

TEST_F(ProcessorFixture, PropertiesAreThoseOfAStereoEffect)
{
    EXPECT_EQ(processor->getName(), "Mavrisk");
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_TRUE(processor->hasEditor());
    // A single program named "Default", as the VST3 program list shows.
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    EXPECT_EQ(processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
}

TEST_F(ProcessorFixture, DefaultsPassAudioThroughForAnyBlockSplit)
{
    // One second at 48 kHz.
    constexpr int total = 48000;
    juce::AudioBuffer<float> input(2, total);
    juce::Random random(11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            input.setSample(ch, i, random.nextFloat() - 0.5f);

    std::mt19937 sizes(5);
    processor->setPlayHead(nullptr);
    juce::AudioBuffer<float> output(input);
    for (int done = 0; done < total;)
    {
        // Includes blocks larger than announced, which a host may send.
        const int n = std::min(std::uniform_int_distribution<int>(1, 1500)(sizes), total - done);
        // A view onto `output`, so each block is processed in place and the whole buffer can be
        // compared afterwards.
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, done, n);
        processor->processBlock(block, midi);
        done += n;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR(output.getSample(ch, i), input.getSample(ch, i), 1e-6f) << ch << ":" << i;
}

TEST_F(ProcessorFixture, EverythingOnNeverOutputsSubnormals)
{
    // Every lane probability, the global probabilities and Fade at their maximum, with the pad
    // touched, to keep as many processing paths active as possible.
    processor->setPlayHead(nullptr);
    for (const char* lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
        access.parameter(juce::String("/Mavrisk/") + lane + "/Prob").setValueNotifyingHost(1.0f);
    for (const char* control : {"Rearrange_Prob", "Slow_Prob", "Reverse_Prob", "Fade"})
        access.parameter(juce::String("/Mavrisk/Global/") + control).setValueNotifyingHost(1.0f);
    access.parameter("/Mavrisk/Pad/Touch").setValueNotifyingHost(1.0f);

    // A minute of noise, then a minute of silence while the echo and the filters decay.
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(9);
    // 2 * 60 * 48000 / 512 = 11250 blocks, the first 5625 noisy, so decaying tails have a full
    // minute to reach subnormal levels if nothing flushes them.
    for (int block = 0; block < 2 * 60 * 48000 / 512; ++block)
    {
        const bool noisy = block < 60 * 48000 / 512;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, noisy ? random.nextFloat() - 0.5f : 0.0f);
        processor->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float s = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(s));
                ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << "block " << block;
            }
    }
}

TEST_F(ProcessorFixture, ParameterChangesFromAnotherThreadWhileProcessing)
{
    // Another thread plays 500 blocks of 32 samples while this one moves every parameter, as host
    // automation and the editor do. Under ThreadSanitizer this proves the hand-over race-free.
    processor->prepareToPlay(48000.0, 32);
    std::atomic<bool> started{false};
    // The audio thread owns its buffer and MIDI buffer; only the processor and the `started` flag
    // are shared with this thread.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 32);
            juce::MidiBuffer blockMidi;
            for (int block = 0; block < 500; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 32; ++i)
                        buffer.setSample(ch, i, 0.25f * std::sin(0.01f * static_cast<float>(block * 32 + i)));
                processor->processBlock(buffer, blockMidi);
                // Set after the first block, so the loop below waits until processing has begun
                // and the two threads overlap.
                started = true;
                ASSERT_TRUE(std::isfinite(buffer.getMagnitude(0, 32)));
            }
        });
    while (!started)
        std::this_thread::yield();
    juce::Random random(8);
    // 200 rounds over every parameter, with random normalised values written while blocks are
    // being processed.
    for (int round = 0; round < 200; ++round)
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost(random.nextFloat());
    audio.join();
}
