// What a strict validator asks of an editor, without a display: the editor opens and closes while
// audio runs, before prepareToPlay, with every parameter moving and with state restored from
// another thread; and the bridge survives a flood of malformed page messages.
#include "EditorTestAccess.h"
#include "PageEvent.h"
#include "ParameterBridge.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
class EditorHardening : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile scratch;
    std::unique_ptr<MavriskAudioProcessor> processor;

    // No display: the web view shows its message instead of starting; the trace goes to a scratch folder.
    ScopedEnvironment noDisplay{"DISPLAY", nullptr};
    ScopedEnvironment temporaryFolder{"TMPDIR", scratch.getFile().getFullPathName().toRawUTF8()};

    void SetUp() override
    {
        ASSERT_TRUE(scratch.getFile().createDirectory());
        processor = std::make_unique<MavriskAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        scratch.getFile().deleteRecursively();
    }

    juce::String trace() const
    {
        return scratch.getFile().getChildFile("Corvelle_Mavrisk/ui_trace.log").loadFileAsString();
    }

    std::unique_ptr<MavriskAudioProcessorEditor> openEditor()
    {
        return std::unique_ptr<MavriskAudioProcessorEditor>(
            dynamic_cast<MavriskAudioProcessorEditor*>(processor->createEditor()));
    }

    void expectEveryParameterInRange()
    {
        for (auto* p : processor->getParameters())
        {
            const float v = p->getValue();
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << p->getName(64) << " = " << v;
        }
    }

    // Plays 32-sample blocks of noise on another thread until told to stop.
    struct AudioThread
    {
        std::atomic<bool> running{true};
        std::atomic<int> blocks{0};
        std::thread thread;

        explicit AudioThread(MavriskAudioProcessor& processor)
            : thread(
                  [this, &processor]
                  {
                      juce::AudioBuffer<float> buffer(2, 32);
                      juce::MidiBuffer midi;
                      juce::Random random(3);
                      while (running)
                      {
                          for (int ch = 0; ch < 2; ++ch)
                              for (int i = 0; i < 32; ++i)
                                  buffer.setSample(ch, i, random.nextFloat() - 0.5f);
                          processor.processBlock(buffer, midi);
                          ASSERT_TRUE(std::isfinite(buffer.getMagnitude(0, 32)));
                          ++blocks;
                      }
                  })
        {
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }
    };
};
} // namespace

TEST_F(EditorHardening, OpensAndClosesWhileAudioRuns)
{
    processor->prepareToPlay(48000.0, 32);
    AudioThread audio(*processor);
    juce::Random random(5);
    for (int round = 0; round < 20; ++round)
    {
        auto editor = openEditor();
        ASSERT_NE(editor, nullptr);
        EditorTestAccess::bridge(*editor).uiReady();
        for (int tick = 0; tick < 5; ++tick)
        {
            processor->getParameters()[random.nextInt(processor->getParameters().size())]
                ->setValueNotifyingHost(random.nextFloat());
            EditorTestAccess::poll(*editor);
        }
    }
    EXPECT_GT(audio.blocks.load(), 0);
}

TEST_F(EditorHardening, OpensBeforePrepareAndAfterAZeroRateAndSize)
{
    for (const auto& [rate, size] : {std::pair{-1.0, -1}, std::pair{0.0, 0}})
    {
        if (rate >= 0.0)
            processor->prepareToPlay(rate, size);
        auto editor = openEditor();
        EXPECT_EQ(editor->getWidth(), 1400);
        EXPECT_EQ(editor->getHeight(), 781);
        EditorTestAccess::bridge(*editor).uiReady();
        EditorTestAccess::poll(*editor);
    }
    EXPECT_EQ(trace().length() - trace().replace("[UI READY]", "").length(), 2 * 10);
}

// The bridge's pushes counted as they leave (the trace log keeps only its last part of so many lines).
TEST_F(EditorHardening, KeepsUpWithEveryParameterMovingAThousandTimes)
{
    int pushes = 0;
    mavrisk::ParameterBridge bridge(
        *processor, [] { return 120.0f; }, [&pushes](const juce::String&) { ++pushes; }, nullptr);
    bridge.uiReady();
    juce::Random random(11);
    for (int round = 0; round < 1000; ++round)
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost(random.nextFloat());
        bridge.poll();
    }
    const int pushesBefore = pushes;
    bridge.poll();
    EXPECT_EQ(pushes, pushesBefore) << "after the last poll the page holds every value";
    // The twenty continuous parameters besides the tempo move every tick; switches only now and then.
    EXPECT_GT(pushesBefore, 1000 * 20) << "moved parameters were pushed every tick";
}

TEST_F(EditorHardening, StateRestoredFromAnotherThreadWhileTheEditorIsOpen)
{
    processor->prepareToPlay(44100.0, 64);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    auto editor = openEditor();
    EditorTestAccess::bridge(*editor).uiReady();
    std::atomic<bool> done{false};
    std::thread restorer(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            done = true;
        });
    juce::Random random(13);
    while (!done)
    {
        processor->getParameters()[random.nextInt(processor->getParameters().size())]->setValueNotifyingHost(
            random.nextFloat());
        EditorTestAccess::poll(*editor);
    }
    restorer.join();
    expectEveryParameterInRange();
}

// Trace lines counted as they are written (the trace log keeps only its last part of so many lines). The
// messages go the editor's own way: their text read as a page event, then the bridge.
TEST_F(EditorHardening, BridgeSurvivesAHundredThousandMalformedPageMessages)
{
    int lines = 0;
    mavrisk::ParameterBridge bridge(
        *processor, [] { return 120.0f; }, [](const juce::String&) {},
        [&lines](const juce::String&) { ++lines; });
    std::vector<std::string> paths;
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            paths.push_back(ranged->getParameterID().toStdString());

    juce::Random random(17);
    // Values a broken page could send: JSON of every kind (read as a number, or as 0), and text that is not
    // JSON at all (the whole event is refused).
    const struct
    {
        const char* text;
        bool json;
    } odd[] = {
        {"null", true},  {"1e308", true}, {"-1e308", true},    {"1e999", true}, {"\"0.5\"", true},
        {"\"x\"", true}, {"true", true},  {"[1]", true},       {"{}", true},    {"4611686018427387904", true},
        {"-0", true},    {"NaN", false},  {"Infinity", false}, {"0x10", false}, {"1.", false}};
    const char* const oddPaths[] = {"",
                                    "/",
                                    "/Mavrisk",
                                    "/Mavrisk/Global/bpm",
                                    R"(/Mavrisk/\u2014/\ud83c\udf9b)",
                                    R"(/Mavrisk/Global/Mix\n)"};
    const std::string longPath = juce::String::repeatedString("/x", 5000).toStdString();
    int known = 0;
    for (int i = 0; i < 100000; ++i)
    {
        std::string payload;
        bool counts = false;
        const int shape = random.nextInt(10);
        if (shape == 0)
            payload = odd[random.nextInt(static_cast<int>(std::size(odd)))].text;
        else
        {
            const bool knownPath = shape < 6;
            bool valid = true;
            std::string members;
            if (shape != 9)
            {
                const int pick = random.nextInt(static_cast<int>(std::size(oddPaths)) + 1);
                const std::string path =
                    knownPath
                        ? paths[static_cast<std::size_t>(random.nextInt(static_cast<int>(paths.size())))]
                    : pick < static_cast<int>(std::size(oddPaths)) ? oddPaths[pick]
                                                                   : longPath;
                members = "\"path\":\"" + path + "\"";
            }
            if (shape != 8)
            {
                std::string value;
                if (random.nextBool())
                {
                    const auto& chosen = odd[random.nextInt(static_cast<int>(std::size(odd)))];
                    value = chosen.text;
                    valid = chosen.json;
                }
                else
                    value = mavrisk::BridgeCore::formatFixed(
                        (random.nextDouble() - 0.3) * std::pow(10.0, random.nextInt(12)), 6);
                members.append(members.empty() ? "" : ",").append("\"value\":").append(value);
            }
            payload = "{" + members + "}";
            counts = knownPath && shape != 9 && valid;
        }
        const auto event = mavrisk::readPageEvent(R"({"eventId":"uiParamChange","payload":)" + payload + "}");
        if (event)
            bridge.pageEvent(*event);
        known += counts ? 1 : 0;
    }
    expectEveryParameterInRange();
    EXPECT_EQ(lines, known) << "one trace line per change of a known path, none for the rest";
}
