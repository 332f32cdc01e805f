#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built VST3 or LV2 bundle loaded the way a DAW loads it, through JUCE's hosting classes.
struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String bundle;
    juce::String binary; // the file the host loads
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    explicit HostedPlugin(const juce::String& formatName)
    {
        if (formatName == "VST3")
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            bundle = juce::File(MAVRISK_VST3_BINARY_DIR)
                         .getParentDirectory()
                         .getParentDirectory()
                         .getFullPathName();
            binary = MAVRISK_VST3_BINARY_DIR "/Mavrisk.so";
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            bundle = MAVRISK_LV2_BUNDLE;
            binary = MAVRISK_LV2_BUNDLE "/Mavrisk.so";
        }
        description = describe();
    }

    // Creates the instance; false (with `error`) when the bundle cannot be found or loaded.
    bool load(double sampleRate = 48000.0, int blockSize = 256)
    {
        if (description == nullptr)
        {
            error = "no Mavrisk in " + bundle;
            return false;
        }
        instance = format->createInstanceFromDescription(*description, sampleRate, blockSize, error);
        return instance != nullptr;
    }

private:
    std::unique_ptr<juce::PluginDescription> describe() const
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (format->getName() == "LV2")
        {
            // LV2 plug-ins are found by URI after their folder has been searched.
            const auto uris = format->searchPathsForPlugins(
                juce::FileSearchPath(juce::File(bundle).getParentDirectory().getFullPathName()), false,
                false);
            for (const auto& uri : uris)
                format->findAllTypesForFile(found, uri);
        }
        else
        {
            format->findAllTypesForFile(found, bundle);
        }
        for (auto* d : found)
            if (d->name == "Mavrisk")
                return std::make_unique<juce::PluginDescription>(*d);
        return nullptr;
    }
};

// Restores hostile state number `index` through the format's wrapper; the process's exit code and
// output say how it went (see HostedStateTest.cpp).
int restoreInChildProcess(const juce::String& formatName, int index);

// Opens the format's editor in a host window and waits for its page (see HostedEditorTest.cpp).
int openEditorInChildProcess(const juce::String& formatName);
