#pragma once

#include "ControlCollector.h"
#include "MavriskDSP.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Finds every zone by "Box/Label" (e.g. "Global/Stop Mode", "1-8/Trig") through the control tree.
class ZoneMap : public ControlCollector
{
public:
    std::map<std::string, float*> zones;

    float& operator[](const std::string& key) const
    {
        const auto it = zones.find(key);
        if (it == zones.end())
            throw std::out_of_range("no zone " + key);
        return *it->second;
    }

private:
    void addControl(const Control& control) override
    {
        zones[boxes.back() + "/" + control.label] = control.zone;
    }
};

// An engine on the heap with its zones at hand, run over stereo buffers.
struct EngineHarness
{
    std::unique_ptr<MavriskDSP> engine = std::make_unique<MavriskDSP>();
    ZoneMap zone;

    explicit EngineHarness(int sampleRate = 48000)
    {
        engine->init(sampleRate);
        engine->buildUserInterface(&zone);
    }

    struct ZoneChange
    {
        int sample;
        std::string zone;
        float value;
    };

    // Runs the input through compute in blocks of at most blockSize, applying each zone change on its
    // sample (a block starts there), as a host applying automation would.
    std::vector<std::vector<float>> runWithChanges(const std::vector<std::vector<float>>& input,
                                                   std::vector<ZoneChange> changes, int blockSize = 512)
    {
        const int total = static_cast<int>(input[0].size());
        std::vector<std::vector<float>> output(2, std::vector<float>(input[0].size()));
        size_t next = 0;
        for (int done = 0; done < total;)
        {
            while (next < changes.size() && changes[next].sample <= done)
            {
                zone[changes[next].zone] = changes[next].value;
                ++next;
            }
            int n = std::min(blockSize, total - done);
            if (next < changes.size())
                n = std::min(n, changes[next].sample - done);
            const float* in[2] = {input[0].data() + done, input[1].data() + done};
            float* out[2] = {output[0].data() + done, output[1].data() + done};
            engine->compute(n, in, out);
            done += n;
        }
        return output;
    }

    // Runs the whole input through compute in blocks of the given sizes (cycled), returning the output.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input,
                                        const std::vector<int>& blockSizes = {512})
    {
        const int total = static_cast<int>(input[0].size());
        std::vector<std::vector<float>> output(2, std::vector<float>(input[0].size()));
        int done = 0;
        for (size_t b = 0; done < total; ++b)
        {
            const int n = std::min(blockSizes[b % blockSizes.size()], total - done);
            const float* in[2] = {input[0].data() + done, input[1].data() + done};
            float* out[2] = {output[0].data() + done, output[1].data() + done};
            engine->compute(n, in, out);
            done += n;
        }
        return output;
    }
};

// A host whose transport plays from `startQuarter` at the engine's BPM zone, writing its position
// (modulo 12 quarter notes) once per block, as a host does.
inline std::vector<std::vector<float>> runPlaying(EngineHarness& h,
                                                  const std::vector<std::vector<float>>& input,
                                                  double startQuarter, int blockSize = 512)
{
    const int total = static_cast<int>(input[0].size());
    const double quartersPerSample = h.zone["Global/BPM"] / 60.0 / h.engine->getSampleRate();
    std::vector<std::vector<float>> output(2, std::vector<float>(input[0].size()));
    h.zone["Host/Playing"] = 1.0f;
    for (int done = 0; done < total; done += blockSize)
    {
        const double quarter = startQuarter + done * quartersPerSample;
        h.zone["Host/Beat Phase"] = static_cast<float>(std::fmod(quarter, 12.0));
        const int n = std::min(blockSize, total - done);
        const float* in[2] = {input[0].data() + done, input[1].data() + done};
        float* out[2] = {output[0].data() + done, output[1].data() + done};
        h.engine->compute(n, in, out);
    }
    return output;
}

// Each sample's value is its own index, so an output sample tells which input sample it replays.
inline std::vector<std::vector<float>> indexSignal(int length)
{
    std::vector<std::vector<float>> signal(2, std::vector<float>(static_cast<size_t>(length)));
    for (int i = 0; i < length; ++i)
    {
        signal[0][static_cast<size_t>(i)] = static_cast<float>(i);
        signal[1][static_cast<size_t>(i)] = -static_cast<float>(i);
    }
    return signal;
}

// Deterministic white noise in [-0.5, 0.5), two channels.
inline std::vector<std::vector<float>> noise(int length, unsigned seed = 1)
{
    std::vector<std::vector<float>> signal(2, std::vector<float>(static_cast<size_t>(length)));
    unsigned state = seed;
    for (auto& channel : signal)
        for (auto& sample : channel)
        {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
    return signal;
}
