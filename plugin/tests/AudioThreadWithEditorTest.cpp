/*
 * Runs processBlock in a tight loop on a second thread, each call under its own guard, while the
 * main thread opens the editor ten times and feeds it page messages and parameter changes; the
 * per-block counts are summed into atomics and must end at zero.
 */
#include "AudioThreadGuard.h"
#include "EditorTestAccess.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// The editor's work (opening, the bridge's pushes and page changes, its trace log) happens on the
// message thread; processBlock on the audio thread still neither allocates nor locks meanwhile.
TEST(AudioThread, ProcessBlockStaysAllocationFreeWhileTheEditorWorks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile scratch;
    ASSERT_TRUE(scratch.getFile().createDirectory());
    unsetenv("DISPLAY");
    // Files written under the temporary directory land in the scratch folder, which is deleted at
    // the end.
    setenv("TMPDIR", scratch.getFile().getFullPathName().toRawUTF8(), 1);

    auto processor = std::make_unique<MavriskAudioProcessor>();
    processor->prepareToPlay(48000.0, 32);
    std::atomic<bool> running{true};
    std::atomic<long> allocations{0}, locks{0}, blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 32);
            juce::MidiBuffer midi;
            while (running)
            {
                buffer.clear();
                // The guard's counters are thread_local, so allocations the editor makes on the
                // main thread meanwhile are not counted here.
                AudioThreadGuard guard;
                processor->processBlock(buffer, midi);
                allocations += guard.allocations();
                locks += guard.locks();
                ++blocks;
            }
        });

    juce::Random random(21);
    for (int round = 0; round < 10; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> opened(processor->createEditor());
        auto& editor = dynamic_cast<MavriskAudioProcessorEditor&>(*opened);
        EditorTestAccess::bridge(editor).uiReady();
        for (int tick = 0; tick < 20; ++tick)
        {
            EditorTestAccess::fromPage(
                editor, R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix","value":)" +
                            std::to_string(random.nextDouble()) + "}}");
            processor->getParameters()[random.nextInt(processor->getParameters().size())]
                ->setValueNotifyingHost(random.nextFloat());
            EditorTestAccess::poll(editor);
        }
    }
    // Waits for at least 100 measured blocks, so the check means something even if the editor
    // rounds finish first.
    while (blocks < 100)
        std::this_thread::yield();
    running = false;
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    scratch.getFile().deleteRecursively();
}
