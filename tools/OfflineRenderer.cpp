/*
 * Drives a processor as a host would. The constructor installs the play head and prepares the
 * processor. render then walks the buffer in blocks, applying each parameter event before the
 * block that starts at its sample. The play head's sample field links render to getPosition.
 */
#include "OfflineRenderer.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> OfflineRenderer::PlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(tempo);
    info.setTimeInSamples(sample);
    info.setTimeInSeconds(static_cast<double>(sample) / sampleRate);
    // A stopped transport stays where it was started.
    const double quarters = playing ? static_cast<double>(sample) / sampleRate * tempo / 60.0 : 0.0;
    info.setPpqPosition(startQuarter + quarters);
    info.setIsPlaying(playing);
    return info;
}

OfflineRenderer::OfflineRenderer(juce::AudioProcessor& p, double sampleRate, double tempo,
                                 double startQuarter, bool playing, int maximumBlockSize)
    : processor(p), blockSize(maximumBlockSize)
{
    playHead.sampleRate = sampleRate;
    playHead.tempo = tempo;
    playHead.startQuarter = startQuarter;
    playHead.playing = playing;
    processor.setPlayHead(&playHead);
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
}

void OfflineRenderer::render(juce::AudioBuffer<float>& audio, std::vector<Event> events,
                             const std::function<void(double)>& progress)
{
    juce::MidiBuffer midi;
    const juce::int64 total = audio.getNumSamples();
    size_t next = 0;
    juce::int64 lastReport = 0;
    for (juce::int64 done = 0; done < total;)
    {
        // Events at or before the current sample are applied now, so the next event lies strictly
        // ahead and n is at least 1.
        while (next < events.size() && events[next].sample <= done)
        {
            events[next].parameter->setValueNotifyingHost(events[next].normalisedValue);
            ++next;
        }
        juce::int64 n = std::min<juce::int64>(blockSize, total - done);
        if (next < events.size())
            n = std::min(n, events[next].sample - done);

        playHead.sample = done;
        // The block aliases the first two channels of audio at offset done, so processing writes
        // straight into the caller's buffer. audio needs at least two channels.
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, static_cast<int>(done),
                                       static_cast<int>(n));
        processor.processBlock(block, midi);
        done += n;

        // Reports after each 48000 samples or more, and always at the end.
        if (progress && (done - lastReport >= 48000 || done == total))
        {
            progress(static_cast<double>(done) / static_cast<double>(total));
            lastReport = done;
        }
    }
}
