#pragma once

#include "AudioCodecs.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// Runs mavrisk-render as a user would, and reads what it wrote.
namespace RenderProcess
{
struct Result
{
    int exitCode; // 128 + the signal for a process that crashed, -1 for one that did not end within a minute
    juce::String output;
};

inline Result run(juce::StringArray arguments)
{
    arguments.insert(0, MAVRISK_RENDER);
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(const_cast<char*>(a.toRawUTF8()));
    argv.push_back(nullptr);
    // Its output and errors, together, go to a file read once it has ended.
    juce::TemporaryFile log;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.getFile().getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return {-1, "could not start"};
    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {-1, "still running after a minute"};
        }
        juce::Thread::sleep(2);
    }
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {exitCode, log.getFile().loadFileAsString()};
}

// Every format the renderer writes, as JUCE's own readers give it.
inline std::unique_ptr<juce::AudioFormatReader> reader(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    formats.registerFormat(AudioCodecs::flac().release(), false);
    formats.registerFormat(AudioCodecs::oggVorbis().release(), false);
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

inline juce::AudioBuffer<float> read(const juce::File& file)
{
    const auto in = reader(file);
    if (in == nullptr)
        return {};
    juce::AudioBuffer<float> audio(static_cast<int>(in->numChannels), static_cast<int>(in->lengthInSamples));
    in->read(audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
    return audio;
}
} // namespace RenderProcess
