// The plug-in's audio callback as a host drives it: processBlock on the processor, parameters set
// through the host's parameter objects, blocks copied in as a host copies them. Compare with
// mavrisk_engine_bench's computeBlocks at the same rate, block size and scene: the difference is what
// the callback adds around compute (parameters into zones, the play head, the scratch copy).
#include "EngineHarness.h"
#include "PluginProcessor.h"
#include "ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
enum Scene
{
    idle,
    lanesAndRearrange,
    everythingOn
};

// The same scenes as the engine benchmark, in parameter units.
void setScene(ProcessorTestAccess& access, Scene scene)
{
    const auto set = [&](const char* path, float value)
    {
        auto& parameter = access.parameter(juce::String("/Mavrisk/") + path);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
    };
    if (scene == idle)
        return;
    for (const char* lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
        set((std::string(lane) + "/Prob").c_str(), 1.0f);
    set("Global/Rearrange_Prob", 1.0f);
    if (scene == lanesAndRearrange)
        return;
    set("Global/Slow_Prob", 0.5f);
    set("Global/Stop_Prob", 0.3f);
    set("Global/Reverse_Prob", 0.5f);
    set("Global/Granularity", 4.0f);
    set("Pad/Touch", 1.0f);
    set("Pad/X", 0.3f);
    set("Pad/Y", 0.6f);
    set("Global/Fade", 1.0f);
    set("Global/Mix", 0.7f);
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
