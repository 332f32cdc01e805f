#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// JUCE's FLAC and Ogg Vorbis formats. The plug-in is built without them (JUCE_USE_FLAC=0,
// JUCE_USE_OGGVORBIS=0), so they are compiled here, for the tools that read and write musicians' files.
namespace AudioCodecs
{
std::unique_ptr<juce::AudioFormat> flac();
std::unique_ptr<juce::AudioFormat> oggVorbis();
} // namespace AudioCodecs
