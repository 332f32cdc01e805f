// The plug-in's audio callback as a host drives it: processBlock on the processor, parameters set
// through the host's parameter objects, blocks copied in as a host copies them. Compare with
// mavrisk_engine_bench's computeBlocks at the same rate, block size and scene: the difference is what
// the callback adds around compute (parameters into zones, the play head, the scratch copy).
#include "BenchmarkScenes.h"
#include "ControlPath.h"
#include "EngineHarness.h"
#include "PluginProcessor.h"
#include "ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
void setScene(ProcessorTestAccess& access, Scene scene)
{
    for (const auto& setting : sceneSettings(scene))
    {
        auto& parameter = access.parameter(controlPath({"Mavrisk", setting.box}, setting.label));
        parameter.setValueNotifyingHost(parameter.convertTo0to1(setting.value));
    }
}

// Args: sample rate, block size, scene. Items are stereo sample frames.
void processBlocks(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const double sampleRate = static_cast<double>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));
    auto processor = std::make_unique<MavriskAudioProcessor>(); // megabytes of rings: on the heap
    ProcessorTestAccess access(*processor);
    setScene(access, static_cast<Scene>(state.range(2)));
    processor->prepareToPlay(sampleRate, blockSize);

    const auto input = noise(blockSize * 64);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (auto _ : state)
    {
        const size_t offset = static_cast<size_t>(block * blockSize);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input[static_cast<size_t>(ch)].data() + offset, blockSize);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        block = (block + 1) % 64;
    }
    processor->releaseResources();
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(blockSize) / sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK(processBlocks)
    ->ArgNames({"rate", "block", "scene"})
    ->ArgsProduct({{48000, 192000}, {32, 128, 512}, {idle, lanesAndRearrange, everythingOn}});

BENCHMARK_MAIN();
