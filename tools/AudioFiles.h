#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <variant>

// The audio files mavrisk-render reads.
namespace AudioFiles
{
// The two channels of the input that feed the effect's left and right inputs, counted from 1.
struct ChannelPair
{
    int left = 1;
    int right = 2;
};

struct Input
{
    double sampleRate = 0.0;
    juce::AudioBuffer<float> audio; // two channels: the file's audio, then the silence asked for after it
};

// Reads a WAV (8, 16, 24 or 32-bit PCM, 32 or 64-bit float), AIFF, FLAC or Ogg Vorbis file, whatever its
// name says. A mono file feeds both channels and a stereo one its own two; a file with more channels is
// refused unless `channels` names the two to take. A file that is not whole (cut off, or announcing more
// audio than it holds) or holds a sample that is not a finite number is refused: the reason comes back as
// one line.
std::variant<Input, juce::String> read(const juce::File& file, const std::optional<ChannelPair>& channels,
                                       double silenceAfterSeconds);
} // namespace AudioFiles
