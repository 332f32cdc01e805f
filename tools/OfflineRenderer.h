#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Runs audio through an AudioProcessor as a host would: a play head at a fixed tempo whose position
// advances with the samples rendered, parameter changes landing on their exact sample (host blocks
// are split there), and blocks of at most the announced size.
class OfflineRenderer
{
public:
    struct Event
    {
        juce::int64 sample;
        juce::AudioProcessorParameter* parameter;
        float normalisedValue;
    };

    OfflineRenderer(juce::AudioProcessor& processor, double sampleRate, double tempo, double startQuarter,
                    bool playing, int blockSize);

    // Processes the buffer in place, from sample `offset` of the whole render on. Events must be sorted.
    void render(juce::AudioBuffer<float>& audio, std::vector<Event> events,
                const std::function<void(double)>& progress = {});

private:
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        double sampleRate = 48000.0;
        double tempo = 120.0;
        double startQuarter = 0.0;
        bool playing = true;
        juce::int64 sample = 0;

        juce::Optional<PositionInfo> getPosition() const override;
    };

    juce::AudioProcessor& processor;
    PlayHead playHead;
    int blockSize;
};
