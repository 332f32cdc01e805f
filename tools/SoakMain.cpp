// mavrisk-soak: a long run of the processor as a host would drive it, for checks too slow for CI.
//   mavrisk-soak [--minutes N] [--seed S]      (default: 60 minutes of audio at 48 kHz)
// Noise of peak 0.5 goes through in blocks of random size (32 … 1024 samples), with every parameter
// automated to random values every 32 samples, the transport playing and stopping. Every block is
// checked for finite samples within the engine's peak bound; at the end it reports the worst block
// time and the peak resident memory. Exit status 1 when a check failed.

#include "CommandLine.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace
{
struct SteppingPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

const char* const usage = R"(usage: mavrisk-soak [--minutes N] [--seed S]

Runs noise through the processor as a host would for N minutes of audio (default 60) at 48 kHz: blocks of
random size, every parameter automated every 32 samples, the transport playing and stopping. Checks every
block for finite samples within the engine's peak bound and reports the worst block time and the peak
resident memory. Exit status 1 when a check failed.
)";
} // namespace

int main(int argc, char** argv)
{
    const auto line = CommandLine::read(argc, argv, "mavrisk-soak", usage, {"--minutes", "--seed"}, 0);
    const double minutes = line.number("--minutes", 60.0);
    const auto seed = static_cast<juce::int64>(line.number("--seed", 1.0));
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlock = 1024;
    // Input peak 0.5; a braked slice's DC blocker can double a peak, the echo adds at most 1 / 0.55 of it.
    const float bound = 0.5f * 2.0f * (1.0f + 1.0f / 0.55f);

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    SteppingPlayHead playHead;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(sampleRate, maxBlock);

    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(2, maxBlock);
    juce::MidiBuffer midi;
    const auto total = static_cast<juce::int64>(minutes * 60.0 * sampleRate);
    double quarter = 0.0;
    double tempo = 120.0;
    double worstBlockMs = 0.0;
    float peak = 0.0f;
    juce::int64 failures = 0, blocks = 0;

    for (juce::int64 done = 0; done < total;)
    {
        const int size = 32 + random.nextInt(maxBlock - 32 + 1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
        if (random.nextInt(2000) == 0)
            playHead.position.setIsPlaying(!playHead.position.getIsPlaying());
        if (random.nextInt(500) == 0)
            tempo = 40.0 + 200.0 * random.nextDouble();
        playHead.position.setBpm(tempo);
        playHead.position.setPpqPosition(quarter);
        quarter += size * tempo / 60.0 / sampleRate;

        double blockMs = 0.0;
        for (int offset = 0; offset < size; offset += 32)
        {
            for (auto* p : processor->getParameters())
                if (random.nextInt(4) == 0)
                    p->setValueNotifyingHost(random.nextFloat());
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, offset,
                                          std::min(32, size - offset));
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock(part, midi);
            blockMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        worstBlockMs = std::max(worstBlockMs, blockMs);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
            {
                const float s = buffer.getSample(ch, i);
                if (!std::isfinite(s) || std::fabs(s) > bound)
                {
                    if (failures++ < 10)
                        std::fprintf(stderr, "block %lld, sample %d: %g\n", static_cast<long long>(blocks), i,
                                     static_cast<double>(s));
                }
                else
                    peak = std::max(peak, std::fabs(s));
            }
        done += size;
        ++blocks;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%.1f minutes of audio at 48 kHz in %lld blocks, every parameter automated every 32 samples\n",
        minutes, static_cast<long long>(blocks));
    std::printf("failed samples: %lld (non-finite or beyond the bound %.3f); peak %.4f\n",
                static_cast<long long>(failures), static_cast<double>(bound), static_cast<double>(peak));
    std::printf("worst block: %.3f ms for up to %d samples (%.3f ms of audio)\n", worstBlockMs, maxBlock,
                maxBlock / sampleRate * 1000.0);
    std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return failures == 0 ? 0 : 1;
}
