#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

// A point in the render: seconds ("1.5s"), quarter notes from the first sample ("8q") or samples ("72000").
struct RenderTime
{
    enum class Unit
    {
        seconds,
        quarterNotes,
        samples
    };
    Unit unit = Unit::samples;
    double amount = 0.0;

    static std::optional<RenderTime> parse(const juce::String& text);
    juce::int64 toSample(double sampleRate, double tempo) const;
};

// A parameter value as typed: a control path (full, or the part after "/Mavrisk/") and a number.
struct ParameterSetting
{
    juce::String path;
    juce::String valueText;
};

struct TimedSetting
{
    RenderTime time;
    ParameterSetting setting;
};

// The command line of mavrisk-render, parsed but not yet checked against files or parameters.
struct RenderOptions
{
    juce::File input;
    juce::File output;
    double tempo = 120.0;
    double startQuarter = 0.0;
    bool stopped = false;
    bool floatOutput = false;
    std::optional<int> bits;                     // 16 or 24
    std::optional<int> quality;                  // 0 to 10
    std::optional<std::pair<int, int>> channels; // the input's channels (from 1) fed to the left and right
    int blockSize = 512;
    double tailSeconds = 0.0;
    std::vector<ParameterSetting> settings;
    std::vector<TimedSetting> events;
    std::optional<juce::File> stateFile;
    std::optional<juce::String> presetName;
    std::optional<juce::File> saveStateFile;
    bool list = false;
    bool listPresets = false;
    bool help = false;

    // Parses the arguments after the program name; on failure returns the one-line reason.
    static std::variant<RenderOptions, juce::String> parse(const juce::StringArray& arguments);
};
