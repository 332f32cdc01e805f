#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <variant>

// The audio files mavrisk-render reads and writes.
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

enum class Format
{
    wav,
    aiff,
    flac,
    oggVorbis
};

struct Encoding
{
    Format format = Format::wav;
    int bitsPerSample = 24; // 16, 24, or 32 for float samples (WAV only); Ogg Vorbis has none
    int quality = 6;        // Ogg Vorbis only, 0 to 10 (as oggenc's -q)
};

// The encoding the output's name asks for (.wav, .aif, .aiff, .flac or .ogg), at the bits (16 or 24), float
// samples or quality given, or why that format cannot hold them.
std::variant<Encoding, juce::String> encodingFor(const juce::File& output, std::optional<int> bits,
                                                 bool floatSamples, std::optional<int> quality);

// A stereo writer that owns `stream` from then on, or nullptr (the stream left to the caller) when the format
// cannot be written at this sample rate. The same audio always gives the same bytes.
std::unique_ptr<juce::AudioFormatWriter>
createWriter(const Encoding& encoding, std::unique_ptr<juce::OutputStream>& stream, double sampleRate);

juce::String formatName(Format format);
} // namespace AudioFiles
