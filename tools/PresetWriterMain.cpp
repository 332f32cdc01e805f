// Writes the factory presets as the files hosts read:
//   mavrisk-presets OUTPUT_FOLDER PLUGIN_URI
// gives OUTPUT_FOLDER/vst3/<name>.vstpreset and the LV2 bundle OUTPUT_FOLDER/Mavrisk.preset.lv2.
// The same sources always give the same bytes.
#include "CommandLine.h"
#include "FactoryPresets.h"
#include "HostParameters.h"
#include "Lv2Turtle.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"

#include <iostream>
#include <memory>

namespace
{
// Prints the message after the tool's name on the error stream and returns 1, the exit status for
// presets that cannot be made, so callers can return it directly.
int fail(const juce::String& message)
{
    std::cerr << "mavrisk-presets: " << message << std::endl;
    return 1;
}

// Every control port's value once a plug-in has loaded `state`: what an LV2 host sets for the preset.
std::vector<Lv2Turtle::PortValue> portValues(const juce::MemoryBlock& state)
{
    // A new processor for each call, so only `state` has been loaded into it before its parameters
    // are read.
    const auto processor = std::make_unique<MavriskAudioProcessor>(); // megabytes of rings: on the heap
    processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    std::vector<Lv2Turtle::PortValue> values;
    // Only parameters that are RangedAudioParameter get a port value. getValue is normalised 0 to
    // 1, and convertFrom0to1 maps it back into the parameter's own range: on a linear range of 0
    // to 200, 0.25 gives 50.
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values.push_back({hostParameterSymbol(ranged->getParameterID().toStdString()),
                              ranged->convertFrom0to1(ranged->getValue())});
    return values;
}

bool write(const juce::File& file, const void* data, size_t size)
{
    // The folder comes first because run deletes the vst3 and LV2 folders before writing. The &&
    // skips the write when the folder cannot be made, and replaceWithData overwrites any file
    // already there.
    return file.getParentDirectory().createDirectory() && file.replaceWithData(data, size);
}

int run(const juce::File& output, const juce::String& pluginUri)
{
    // A single error string in place of the list ends the run before anything is deleted or
    // written.
    const auto presets = factoryPresets();
    if (const auto* error = std::get_if<juce::String>(&presets))
        return fail(*error);

    const auto vst3 = output.getChildFile("vst3");
    const auto lv2 = output.getChildFile("Mavrisk.preset.lv2");
    // Presets removed from the sources must not linger in the output.
    vst3.deleteRecursively();
    lv2.deleteRecursively();

    // Worked out once, since every preset names the same processor component.
    const auto classId = PresetFiles::vst3ClassId(JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    std::vector<Lv2Turtle::PresetEntry> manifest;
    for (const auto& preset : std::get<std::vector<FactoryPreset>>(presets))
    {
        const auto state = preset.state();
        if (const auto* error = std::get_if<juce::String>(&state))
            return fail(*error);
        const auto& blob = std::get<juce::MemoryBlock>(state);

        // The VST3 file takes the preset's display name, while the LV2 file and its manifest entry
        // take the slug.
        const auto vstPreset = PresetFiles::vstPreset(classId, blob);
        const auto turtle = Lv2Turtle::preset(pluginUri.toStdString(), preset.slug.toStdString(),
                                              preset.name.toStdString(), portValues(blob));
        // The || stops at the first failed write. Files already written for earlier presets stay
        // in place.
        if (!write(vst3.getChildFile(preset.name + ".vstpreset"), vstPreset.getData(), vstPreset.getSize()) ||
            !write(lv2.getChildFile(preset.slug + ".ttl"), turtle.data(), turtle.size()))
            return fail("cannot write into " + output.getFullPathName().quoted());
        manifest.push_back({preset.slug.toStdString(), preset.name.toStdString()});
    }
    // Written after the loop, so the manifest lists exactly the presets whose files were written,
    // in the order factoryPresets gives them.
    const auto text = Lv2Turtle::presetManifest(pluginUri.toStdString(), manifest);
    if (!write(lv2.getChildFile("manifest.ttl"), text.data(), text.size()))
        return fail("cannot write into " + output.getFullPathName().quoted());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // No option takes a value here, and the last argument is the count of positional arguments:
    // exactly two, the folder and the URI.
    const auto line = CommandLine::read(
        argc, argv, "mavrisk-presets",
        "usage: mavrisk-presets OUTPUT_FOLDER PLUGIN_URI\n\n"
        "Writes the factory presets as hosts read them: OUTPUT_FOLDER/vst3/<name>.vstpreset "
        "and the LV2 bundle OUTPUT_FOLDER/Mavrisk.preset.lv2 for the plug-in PLUGIN_URI.\n",
        {}, 2);
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative OUTPUT_FOLDER is resolved against the current directory, and both arguments are
    // read as UTF-8.
    return run(juce::File::getCurrentWorkingDirectory().getChildFile(
                   juce::String::fromUTF8(line.arguments[0].c_str())),
               juce::String::fromUTF8(line.arguments[1].c_str()));
}
