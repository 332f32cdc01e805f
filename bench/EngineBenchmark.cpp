#include "BenchmarkScenes.h"
#include "EngineHarness.h"
#include "SceneRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Args: sample rate, block size, scene. Items are stereo sample frames.
void computeBlocks(benchmark::State& state)
{
    flushDenormals();
    const int sampleRate = static_cast<int>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));
    EngineHarness h(sampleRate);
    setScene(h.zone, static_cast<Scene>(state.range(2)));

    const auto input = noise(blockSize * 64);
    std::vector<std::vector<float>> output(2, std::vector<float>(static_cast<size_t>(blockSize)));
    float* out[2] = {output[0].data(), output[1].data()};
    int block = 0;
    for (auto _ : state)
    {
        const size_t offset = static_cast<size_t>(block * blockSize);
        const float* in[2] = {input[0].data() + offset, input[1].data() + offset};
        h.engine->compute(blockSize, in, out);
        benchmark::DoNotOptimize(output[0].data());
        block = (block + 1) % 64;
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    // Seconds of stereo audio per second of CPU.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(blockSize) / sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// The worst block: the same four seconds rendered again and again from the same start, each block's
// fastest time kept (what interruptions cannot lengthen) and the slowest of those reported, since an audio
// thread's deadline is set by its worst block, not by the average. Args: sample rate, block size, scene.
void worstBlock(benchmark::State& state)
{
    flushDenormals();
    const int sampleRate = static_cast<int>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));
    EngineHarness start(sampleRate);
    setScene(start.zone, static_cast<Scene>(state.range(2)));
    auto engine = std::make_unique<MavriskDSP>(*start.engine);

    const auto input = noise(blockSize * 64);
    std::vector<std::vector<float>> output(2, std::vector<float>(static_cast<size_t>(blockSize)));
    float* out[2] = {output[0].data(), output[1].data()};
    const int blocks = 4 * sampleRate / blockSize;
    std::vector<double> fastest(static_cast<size_t>(blocks), std::numeric_limits<double>::infinity());
    for (auto _ : state)
    {
        state.PauseTiming();
        *engine = *start.engine;
        state.ResumeTiming();
        for (int block = 0; block < blocks; ++block)
        {
            const size_t offset = static_cast<size_t>(block % 64 * blockSize);
            const float* in[2] = {input[0].data() + offset, input[1].data() + offset};
            const auto begin = std::chrono::steady_clock::now();
            engine->compute(blockSize, in, out);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
            benchmark::DoNotOptimize(output[0].data());
            auto& best = fastest[static_cast<size_t>(block)];
            best = std::min(best, took.count());
        }
    }
    state.SetItemsProcessed(state.iterations() * blocks * blockSize);
    state.counters["worst_block_us"] = *std::max_element(fastest.begin(), fastest.end()) * 1e6;
    state.counters["mean_block_us"] =
        std::accumulate(fastest.begin(), fastest.end(), 0.0) / static_cast<double>(blocks) * 1e6;
}
} // namespace

BENCHMARK(computeBlocks)
    ->ArgNames({"rate", "block", "scene"})
    ->ArgsProduct({{48000, 192000}, {32, 128, 512}, {idle, lanesAndRearrange, everythingOn}});

BENCHMARK(worstBlock)
    ->ArgNames({"rate", "block", "scene"})
    ->ArgsProduct({{48000, 192000}, {32, 128, 512}, {lanesAndRearrange, everythingOn}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
