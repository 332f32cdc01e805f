#pragma once

#include "ControlZones.h"
#include "EngineConstants.h"
#include "dsp.h"

#include <array>
#include <cstdint>

// The stereo, sample-accurate, tempo-synchronised repeat engine. All audio memory lives inside the
// object (about 23.6 MB): create it on the heap, never on the stack.
class MavriskDSP final : public dsp
{
public:
    static constexpr int numChannels = 2;
    static constexpr int captureRingLength = 576000; // 3 s at 192 kHz
    static constexpr int tapeRingLength = 768000;    // 4 s at 192 kHz
    static constexpr int echoLineLength = 262144;
    static constexpr int echoLineMask = echoLineLength - 1;

    MavriskDSP() = default;
    MavriskDSP(const MavriskDSP&) = default;
    MavriskDSP& operator=(const MavriskDSP&) = default;

    int getNumInputs() override { return numChannels; }
    int getNumOutputs() override { return numChannels; }
    void buildUserInterface(UI* ui) override;
    int getSampleRate() override { return constants.sampleRate; }

    void init(int sampleRate) override { instanceInit(sampleRate); }
    void instanceInit(int sampleRate) override;
    void instanceConstants(int sampleRate) override;
    void instanceResetUserInterface() override { zones.reset(); }
    void instanceClear() override;

    std::unique_ptr<dsp> clone() override;
    void metadata(Meta* m) override;

    using dsp::compute;
    void compute(int count, const float* const* inputs, float* const* outputs) override;

private:
    ControlZones zones{};
    EngineConstants constants{};

    // Per-sample counters: the values before this sample's advance index this sample's writes.
    std::int32_t writeCounter = 0;
    std::int32_t tapeCounter = 0;
    std::uint32_t echoCounter = 0;

    std::array<std::array<float, captureRingLength>, numChannels> captureRing{};
    std::array<std::array<float, captureRingLength>, numChannels> sliceRing{};
    std::array<std::array<float, tapeRingLength>, numChannels> tapeRing{};
    std::array<std::array<float, tapeRingLength>, numChannels> reverseRing{};
    std::array<std::array<float, echoLineLength>, numChannels> echoLine{};
};
