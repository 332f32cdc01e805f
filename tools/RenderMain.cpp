/*
 * Renders an audio file through the processor offline. main passes the arguments to run, which
 * parses them with RenderOptions and answers --help, --list-presets and --list before doing
 * anything else. It then checks the input, the output folder, the encoding and every parameter
 * path, and only after that reads the audio. Timed events are resolved next, since they need the
 * input's sample rate. The starting state is loaded, --set values are applied over it, and the
 * buffer is processed in place. The result goes to a hidden partial file that is renamed onto
 * OUTPUT, and the final state can be saved afterwards. Exit status is 0 for success, 1 for a
 * failed render and 2 for an unreadable command line.
 */
#include "AudioFiles.h"
#include "FactoryPresets.h"
#include "OfflineRenderer.h"
#include "ParameterDirectory.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "StateBlob.h"

#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
// Printed to standard output for --help.
const char* const usage = R"(usage: mavrisk-render INPUT OUTPUT [options]
       mavrisk-render --list | --list-presets

Runs an audio file through Mavrisk and writes one at the input's sample rate, in the format the
output's name asks for: .wav, .aif or .aiff, .flac, .ogg (Ogg Vorbis). The input may be WAV (8, 16,
24 or 32-bit PCM, 32 or 64-bit float), AIFF, FLAC or Ogg Vorbis, whatever its name: a mono file feeds
both channels, a file of more than two needs --channels.

  --bpm T                 host tempo (default 120)
  --start Q               song position of the first sample, in quarter notes (default 0)
  --stopped               transport stopped: the effect runs on its own free clock
  --set PATH=VALUE        a parameter for the whole render (repeatable)
  --at TIME PATH=VALUE    a parameter change at TIME: 1.5s, 8q (quarter notes from the first
                          sample) or a sample count; lands on that exact sample (repeatable)
  --state FILE            start from a state saved by the plug-in (or its XML)
  --preset NAME           start from a factory preset (see --list-presets)
  --save-state FILE       write the final state
  --block N               host block size (default 512)
  --tail SECONDS          silence rendered after the input (default 0)
  --channels L,R          the input's channels (from 1) that feed the left and right inputs
                          (1,2: the first two; 3,3: channel 3 to both); needed above two channels
  --bits N                16 or 24-bit output (default 24): WAV, AIFF, FLAC
  --float                 32-bit float output: WAV only
  --quality Q             Ogg Vorbis quality, 0 to 10 as oggenc's -q (default 6, about 192 kbit/s)
  --list                  print every parameter: path, name, range, step, default
  --list-presets          print the factory presets' names

PATH is a control path such as /Mavrisk/1-8/Trig, or the part after /Mavrisk/ (1-8/Trig).
VALUE is in the parameter's own units (Granularity is its index 0 to 4: 2, 4, 8, 16, 32 slices).
)";

// Returns 1. run returns 2 itself for a command line that cannot be parsed.
int fail(const juce::String& message)
{
    std::cerr << "mavrisk-render: " << message << std::endl;
    return 1;
}

// Lets --state take either the plug-in's saved blob or the bare XML, and always returns a blob
// that setStateInformation can take.
juce::MemoryBlock stateBlob(const juce::MemoryBlock& file)
{
    // A saved blob starts with the wrapper's magic; anything else is taken as the XML inside it.
    if (StateBlob::isBlob(file.getData(), file.getSize()))
        return file;
    // The whole file is taken as XML text and wrapped, and the wrapped bytes are copied into a new
    // MemoryBlock.
    const auto blob = StateBlob::wrap({static_cast<const char*>(file.getData()), file.getSize()});
    return {blob.data(), blob.size()};
}

// Draws one self-overwriting line on the error stream: the \r returns to the start of the line on
// each call.
class ProgressBar
{
public:
    void operator()(double fraction) const
    {
        const int width = 40;
        // Bars are truncated, not rounded: 0.5 fills 20 of the 40 places and shows 50%. At 1.0 a
        // newline ends the line.
        const int filled = static_cast<int>(fraction * width);
        std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(width - filled), ' ') << "] "
                  << static_cast<int>(fraction * 100) << "%" << (fraction >= 1.0 ? "\n" : "") << std::flush;
    }
};

int run(const juce::StringArray& arguments)
{
    // A command line that cannot be read is refused with 2, as every tool refuses one; 1 is for a render
    // that cannot be done.
    const auto parsed = RenderOptions::parse(arguments);
    // Parse errors are printed through fail, but its 1 is replaced by 2.
    if (const auto* error = std::get_if<juce::String>(&parsed))
    {
        fail(*error);
        return 2;
    }
    const auto& options = std::get<RenderOptions>(parsed);
    // parse returns before its positional checks when --help, --list or --list-presets is given,
    // so these need no INPUT or OUTPUT.
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    // Loaded before any mode is checked, so an error in the factory presets also fails --list and
    // renders that use no preset.
    const auto presets = factoryPresets();
    if (const auto* error = std::get_if<juce::String>(&presets))
        return fail(*error);
    if (options.listPresets)
    {
        for (const auto& preset : std::get<std::vector<FactoryPreset>>(presets))
            std::cout << preset.name << "\n";
        return 0;
    }
    std::optional<juce::MemoryBlock> presetState;
    if (options.presetName)
    {
        // The loop does not stop at a match: when several presets match by name (any case) or
        // exact slug, the last one's state is used.
        for (const auto& preset : std::get<std::vector<FactoryPreset>>(presets))
            if (preset.name.equalsIgnoreCase(*options.presetName) || preset.slug == *options.presetName)
            {
                auto state = preset.state();
                if (const auto* error = std::get_if<juce::String>(&state))
                    return fail(*error);
                presetState = std::get<juce::MemoryBlock>(std::move(state));
            }
        if (!presetState)
            return fail("no preset named " + options.presetName->quoted() + " (see --list-presets)");
    }

    auto processor = std::make_unique<MavriskAudioProcessor>();
    // Built over the processor and used both for --list and to resolve every PATH given to --set
    // and --at.
    const ParameterDirectory directory(*processor);
    if (options.list)
    {
        std::cout << directory.listing();
        return 0;
    }

    // Everything is checked before any audio is rendered.
    if (!options.input.existsAsFile())
        return fail("cannot read input " + options.input.getFullPathName().quoted() + ": no such file");
    // Comparing the link targets as well catches an output path that is a symbolic link to the
    // input.
    if (options.output == options.input ||
        options.output.getLinkedTarget() == options.input.getLinkedTarget())
        return fail("output " + options.output.getFullPathName().quoted() + " would overwrite the input");
    const auto folder = options.output.getParentDirectory();
    if (!folder.isDirectory() || !folder.hasWriteAccess())
        return fail("cannot write to folder " + folder.getFullPathName().quoted());
    // Checked before any audio is read, so a bad --bits, --float or --quality for the output's
    // format costs no work.
    const auto encoding =
        AudioFiles::encodingFor(options.output, options.bits, options.floatOutput, options.quality);
    if (const auto* error = std::get_if<juce::String>(&encoding))
        return fail(*error);

    // Resolved to normalised values now but applied only after the state is loaded, so --set
    // overrides --state and --preset.
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> settings;
    for (const auto& s : options.settings)
    {
        const auto found = directory.find(s.path);
        if (const auto* error = std::get_if<juce::String>(&found))
            return fail(*error);
        auto* p = std::get<juce::RangedAudioParameter*>(found);
        const auto value = ParameterDirectory::normalisedValue(*p, s.valueText);
        if (const auto* error = std::get_if<juce::String>(&value))
            return fail("--set " + s.path + ": " + *error);
        settings.emplace_back(p, std::get<float>(value));
    }

    std::optional<AudioFiles::ChannelPair> channels;
    if (options.channels)
        channels = AudioFiles::ChannelPair{options.channels->first, options.channels->second};
    // The tail length is passed to the reader because the render works in place on input.audio,
    // which is written out whole.
    auto read = AudioFiles::read(options.input, channels, options.tailSeconds);
    if (const auto* error = std::get_if<juce::String>(&read))
        return fail(*error);
    auto& input = std::get<AudioFiles::Input>(read);
    // Timed events need the sample rate, which is why they are resolved only after the input is
    // read.
    const double sampleRate = input.sampleRate;

    std::vector<OfflineRenderer::Event> events;
    for (const auto& e : options.events)
    {
        const auto found = directory.find(e.setting.path);
        if (const auto* error = std::get_if<juce::String>(&found))
            return fail(*error);
        auto* p = std::get<juce::RangedAudioParameter*>(found);
        const auto value = ParameterDirectory::normalisedValue(*p, e.setting.valueText);
        if (const auto* error = std::get_if<juce::String>(&value))
            return fail("--at " + e.setting.path + ": " + *error);
        // A time in quarter notes uses the --bpm tempo: 8q at 120 bpm and 48000 Hz is 8 × 60 / 120
        // × 48000 = 192000.
        events.push_back({e.time.toSample(sampleRate, options.tempo), p, std::get<float>(value)});
    }
    // Being stable, the sort keeps command-line order among events on the same sample.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.sample < b.sample; });

    if (options.stateFile)
    {
        juce::MemoryBlock file;
        if (!options.stateFile->loadFileAsData(file))
            return fail("cannot read state " + options.stateFile->getFullPathName().quoted());
        const auto blob = stateBlob(file);
        // parse refuses --state together with --preset, so at most one of these two loads happens.
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    }
    if (presetState)
        processor->setStateInformation(presetState->getData(), static_cast<int>(presetState->getSize()));
    // Sent through setValueNotifyingHost after the state is loaded, so these values win over the
    // loaded state.
    for (const auto& [p, value] : settings)
        p->setValueNotifyingHost(value);

    // Written beside the target and renamed only when complete, so a failed run leaves nothing; the writer
    // is made before the render, so a sample rate the format cannot take is refused first.
    const auto partial = folder.getNonexistentChildFile("." + options.output.getFileName() + ".partial",
                                                        options.output.getFileExtension(), false);
    // The partial file is hidden and named after the target, for example .out.wav.partial with the
    // .wav extension. It sits in the same folder so the final move stays within one folder.
    std::unique_ptr<juce::OutputStream> stream = partial.createOutputStream();
    if (stream == nullptr)
        return fail("cannot write " + partial.getFullPathName().quoted());
    const auto& outputEncoding = std::get<AudioFiles::Encoding>(encoding);
    auto writer = AudioFiles::createWriter(outputEncoding, stream, sampleRate);
    if (writer == nullptr)
    {
        // The stream is closed before the partial file is deleted.
        stream.reset();
        partial.deleteFile();
        return fail("cannot write " + AudioFiles::formatName(outputEncoding.format) + " at " +
                    juce::String(sampleRate) + " Hz");
    }

    // Without --stopped, the renderer is given a playing transport at --bpm starting from --start.
    OfflineRenderer renderer(*processor, sampleRate, options.tempo, options.startQuarter, !options.stopped,
                             options.blockSize);
    std::function<void(double)> progress;
    // The bar is drawn only when the error stream is a terminal, so redirected errors get no
    // \r-drawn lines.
    if (isatty(STDERR_FILENO))
        progress = ProgressBar{};
    renderer.render(input.audio, std::move(events), progress);

    // Writes the whole buffer, the tail included.
    const bool written = writer->writeFromAudioSampleBuffer(input.audio, 0, input.audio.getNumSamples());
    // The writer must be destroyed before the move so the file is complete when it gets its final
    // name.
    writer.reset(); // finishes the file
    if (!written || !partial.moveFileTo(options.output))
    {
        partial.deleteFile();
        return fail("cannot write " + options.output.getFullPathName().quoted());
    }

    // Saved after the render, so the state includes the --at changes. If this write fails the run
    // returns 1 even though the audio was already written.
    if (options.saveStateFile)
    {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        if (!options.saveStateFile->replaceWithData(state.getData(), state.getSize()))
            return fail("cannot write state " + options.saveStateFile->getFullPathName().quoted());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    // Arguments are taken from argv[1] on and read as UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    return run(arguments);
}
