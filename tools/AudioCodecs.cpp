// The one file compiled with JUCE's FLAC and Ogg Vorbis classes declared: the shared code compiles its
// audio formats without them, so these definitions are the only ones in any binary.
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1
#undef JUCE_USE_OGGVORBIS
#define JUCE_USE_OGGVORBIS 1

#include "AudioCodecs.h"

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_OggVorbisAudioFormat.cpp>

namespace AudioCodecs
{
std::unique_ptr<juce::AudioFormat> flac()
{
    return std::make_unique<juce::FlacAudioFormat>();
}

std::unique_ptr<juce::AudioFormat> oggVorbis()
{
    return std::make_unique<juce::OggVorbisAudioFormat>();
}
} // namespace AudioCodecs
