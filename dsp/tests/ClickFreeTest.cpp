#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// A click is a sample whose second difference x[n] − 2x[n−1] + x[n−2] is larger than any smooth
// transition can make it. The tones' periods divide no grid length, so a loop's end never lands on
// the phase it started from, and the rearranged or repeated audio differs from the stream it replaces
// at every transition.
namespace
{
using Audio = std::vector<std::vector<float>>;

struct Tone
{
    double left;  // Hz
    double right; // Hz
    double amplitude;
};

// Two tones, one per channel, faded in over 50 ms: a loop reaching back before the first sample replays
// silence, and the fade-in is as smooth as the tones.
Audio tones(const Tone& tone, int sampleRate, int length)
{
    Audio signal(2, std::vector<float>(static_cast<size_t>(length)));
    const double fadeIn = 0.05 * sampleRate;
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double gain = i < fadeIn ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / fadeIn) : 1.0;
        signal[0][static_cast<size_t>(i)] =
            static_cast<float>(gain * tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.left * t));
        signal[1][static_cast<size_t>(i)] = static_cast<float>(
            gain * tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.right * t + 1.0));
    }
    return signal;
}

struct Worst
{
    double value = 0.0;
    int sample = -1;
};

Worst worstSecondDifference(const std::vector<float>& x)
{
    Worst worst;
    for (size_t n = 2; n < x.size(); ++n)
    {
        const double d = std::fabs(static_cast<double>(x[n]) - 2.0 * x[n - 1] + x[n - 2]);
        if (d > worst.value)
            worst = {d, static_cast<int>(n)};
    }
    return worst;
}

struct Change
{
    double second; // when, in seconds from the start
    std::string zone;
    float value;
};

struct Transition
{
    std::string name;
    std::vector<std::pair<std::string, float>> settings;
    std::vector<Change> changes;
    int seconds = 3;
};

void PrintTo(const Transition& t, std::ostream* os)
{
    *os << t.name;
}

// Runs the input in blocks of at most 256 samples, split at every change, as a host applying sample-
// accurate automation does; while playing, the host's position (from 0 at the first sample) is written at
// every block's start.
Audio render(int sampleRate, bool playing, const Transition& t, const Audio& input)
{
    EngineHarness h(sampleRate);
    for (const auto& [zone, value] : t.settings)
        h.zone[zone] = value;
    h.zone["Host/Playing"] = playing ? 1.0f : 0.0f;
    std::vector<std::pair<int, Change>> changes;
    for (const auto& c : t.changes)
        changes.emplace_back(static_cast<int>(std::lround(c.second * sampleRate)), c);

    const int total = static_cast<int>(input[0].size());
    Audio out(2, std::vector<float>(input[0].size()));
    const double quartersPerSample = h.zone["Global/BPM"] / 60.0 / sampleRate;
    size_t next = 0;
    for (int done = 0; done < total;)
    {
        while (next < changes.size() && changes[next].first <= done)
        {
            h.zone[changes[next].second.zone] = changes[next].second.value;
            ++next;
        }
        int n = std::min(256, total - done);
        if (next < changes.size())
            n = std::min(n, changes[next].first - done);
        if (playing)
            h.zone["Host/Beat Phase"] = static_cast<float>(std::fmod(done * quartersPerSample, 12.0));
        const float* in[2] = {input[0].data() + done, input[1].data() + done};
        float* o[2] = {out[0].data() + done, out[1].data() + done};
        h.engine->compute(n, in, o);
        done += n;
    }
    return out;
}

std::vector<Transition> transitions()
{
    const char* lanes[] = {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"};
    Transition allNine{"all nine lanes by chance", {}, {}};
    for (const char* lane : lanes)
        allNine.settings.emplace_back(std::string(lane) + "/Prob", 0.3f);
    return {
        {"a lane started and ended by hand", {}, {{0.8, "1-8/Trig", 1}, {1.87, "1-8/Trig", 0}}},
        {"a quantised lane by hand", {{"Global/Quantize", 1}}, {{0.6, "1-4/Trig", 1}, {2.37, "1-4/Trig", 0}}},
        {"one lane by chance", {{"1-16/Prob", 0.5f}}, {}},
        {"two lanes by chance", {{"1-16/Prob", 0.5f}, {"1-8T/Prob", 0.5f}}, {}},
        allNine,
        {"lane-to-lane switches",
         {},
         {{0.6, "1-1/Trig", 1},
          {1.03, "1-16/Trig", 1},
          {1.41, "1-16/Trig", 0},
          {1.7, "1-4T/Trig", 1},
          {2.2, "1-1/Trig", 0},
          {2.6, "1-4T/Trig", 0}}},
        {"a lane running by chance started again by hand",
         {},
         {{0.5, "1-4/Prob", 1}, {1.62, "1-4/Trig", 1}, {2.3, "1-4/Trig", 0}, {2.3, "1-4/Prob", 0}}},
        {"a lane let go and pressed again at once",
         {},
         {{0.8, "1-8/Trig", 1}, {1.5, "1-8/Trig", 0}, {1.5005, "1-8/Trig", 1}, {2.2, "1-8/Trig", 0}}},
        {"pad engaged, zone changes, released",
         {},
         {{0.6, "Pad/Touch", 1}, {1.1, "Pad/X", 0.2f}, {1.6, "Pad/Y", 0.6f}, {2.25, "Pad/Touch", 0}}},
        {"pad on the grid",
         {{"Global/Quantize", 1}},
         {{0.6, "Pad/Touch", 1}, {1.1, "Pad/X", 0.8f}, {2.25, "Pad/Touch", 0}}},
        {"pad held", {}, {{0.6, "Pad/Hold", 1}, {1.1, "Pad/X", 0.1f}, {2.3, "Pad/Hold", 0}}},
        {"pad let go and touched again at once",
         {},
         {{0.6, "Pad/Touch", 1}, {1.4, "Pad/Touch", 0}, {1.4005, "Pad/Touch", 1}, {2.1, "Pad/Touch", 0}}},
        {"pad over a playing lane",
         {},
         {{0.6, "1-2/Trig", 1}, {0.9, "Pad/Touch", 1}, {1.7, "Pad/Touch", 0}, {2.4, "1-2/Trig", 0}}},
        // At 96 kHz the slice ring spans 6 s: the writer overtakes a loop held longer.
        {"pad latched forward past the ring's span", {{"Pad/X", 0.7f}}, {{0.5, "Pad/Hold", 1}}, 8},
        {"pad latched backward past the ring's span", {{"Pad/X", 0.3f}}, {{0.5, "Pad/Hold", 1}}, 8},
        {"rearrange", {{"Global/Rearrange Prob", 0.6f}}, {}},
        {"slow", {{"Global/Slow Prob", 0.5f}}, {}},
        {"brake", {{"Global/Stop Prob", 0.3f}}, {}},
        {"cut", {{"Global/Stop Prob", 0.3f}, {"Global/Stop Mode", 0}}, {}},
        {"reverse", {{"Global/Reverse Prob", 0.5f}}, {}},
        {"reverse with slow and stop",
         {{"Global/Reverse Prob", 0.5f}, {"Global/Slow Prob", 0.3f}, {"Global/Stop Prob", 0.2f}},
         {}},
        {"Stop held and released, brake", {}, {{0.6, "Global/Stop", 1}, {1.8, "Global/Stop", 0}}},
        {"Stop held and released, cut",
         {{"Global/Stop Mode", 0}},
         {{0.6, "Global/Stop", 1}, {1.8, "Global/Stop", 0}}},
        {"Slow held and released", {}, {{0.6, "Global/Slow", 1}, {1.8, "Global/Slow", 0}}},
        {"Mix and Fade jumps",
         {{"Pad/Hold", 1}},
         {{0.6, "Global/Mix", 0}, {1.2, "Global/Mix", 1}, {1.7, "Global/Fade", 1}, {2.4, "Global/Fade", 0}}},
    };
}

// The factory presets, read from their source files: "Box/Label_With_Underscores = value" lines.
std::vector<Transition> factoryPresets()
{
    std::vector<Transition> presets;
    for (const auto& entry : std::filesystem::directory_iterator(MAVRISK_PRESETS_SOURCE_DIR))
    {
        std::ifstream file(entry.path());
        // Long enough for the rarer chances (a whole-bar lane at 0.05) to come up.
        Transition preset{"preset " + entry.path().stem().string(), {}, {}, 12};
        for (std::string line; std::getline(file, line);)
        {
            const auto equals = line.find('=');
            if (line.empty() || line[0] == '#' || equals == std::string::npos || line.starts_with("name"))
                continue;
            std::string path = line.substr(0, line.find_last_not_of(' ', equals - 1) + 1);
            for (char& c : path)
                c = c == '_' ? ' ' : c;
            preset.settings.emplace_back(path, std::stof(line.substr(equals + 1)));
        }
        presets.push_back(preset);
    }
    return presets;
}
} // namespace

// The largest second difference a 128-sample linear crossfade between two full-scale tones of angular
// frequency w (radians a sample) can make: the ramp's corner between signals up to 2 apart, the ramp's
// slope times theirs, and their own curvature.
double crossfadeBound(double w)
{
    return 2.0 / 128.0 + 2.0 * (1.0 / 128.0) * (2.0 * w) + w * w;
}

struct Rendering
{
    int rate;
    bool playing;
    Tone tone; // one frequency per channel, none dividing a grid length at 120 BPM
};

const Rendering renderings[] = {
    {44100, false, {317.0, 229.0, 0.5}},  {44100, true, {317.0, 229.0, 0.5}},
    {48000, false, {229.0, 541.0, 0.5}},  {48000, true, {229.0, 541.0, 0.5}},
    {96000, false, {317.0, 1013.0, 0.5}}, {96000, true, {317.0, 1013.0, 0.5}},
};

// Every rendering of a transition stays within a crossfade's bound plus the tones' own curvature.
void expectClickFree(const Transition& t)
{
    for (const auto& r : renderings)
    {
        const auto out = render(r.rate, r.playing, t, tones(r.tone, r.rate, t.seconds * r.rate));
        for (int c = 0; c < 2; ++c)
        {
            const double hz = c == 0 ? r.tone.left : r.tone.right;
            const double w = 2.0 * std::numbers::pi * hz / r.rate;
            const double bound = crossfadeBound(w) + r.tone.amplitude * w * w;
            const Worst worst = worstSecondDifference(out[static_cast<size_t>(c)]);
            EXPECT_LE(worst.value, bound)
                << t.name << ", " << r.rate << " Hz, " << (r.playing ? "playing" : "stopped") << ", channel "
                << c << ": a click at " << worst.sample << " (" << static_cast<double>(worst.sample) / r.rate
                << " s)";
        }
    }
}

class ClickFreeTransition : public testing::TestWithParam<Transition>
{
};

TEST_P(ClickFreeTransition, NoSampleStepsBeyondACrossfade)
{
    expectClickFree(GetParam());
}

std::string caseName(const testing::TestParamInfo<Transition>& info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(ClickFree, ClickFreeTransition, testing::ValuesIn(transitions()), caseName);
INSTANTIATE_TEST_SUITE_P(ClickFreePreset, ClickFreeTransition, testing::ValuesIn(factoryPresets()), caseName);
