#pragma once

#include "ControlTree.h"
#include "ControlZones.h"
#include "EchoMix.h"
#include "EngineConstants.h"
#include "RandomSource.h"
#include "RepeatLanes.h"
#include "SliceEffects.h"
#include "TempoClock.h"
#include "Vectors.h"
#include "VoicePlayer.h"
#include "XYPad.h"
#include "dsp.h"

#include <array>
#include <cstdint>

// The stereo, sample-accurate, tempo-synchronised repeat engine. Its rings are sized for the sample rate
// when it is initialised (about 23.6 MB up to 192 kHz, 53 MB at 384 kHz), never while it computes.
class MavriskDSP final : public dsp
{
public:
    static constexpr int numChannels = 2;

    MavriskDSP() { silenceRings(); } // the rings as long as rates up to 192 kHz ask, until init gives one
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
    // Silence in every ring, each as long as the constants ask: memory is allocated only when a ring must
    // grow.
    void silenceRings();

    // Lanes 0 … 8, pad slots 9 and 10.
    Voice voiceAt(int index) const;

    ControlZones zones{};
    EngineConstants constants{};

    // Per-sample counters: the values before this sample's advance index this sample's writes.
    std::int32_t writeCounter = 0;
    std::int32_t tapeCounter = 0;

    // The stages. Each sample first runs every decision, in this order, with the lanes and the pad
    // finishing in a second step once the voice to hear is chosen (see compute); then the audio of both
    // channels, as one stereo vector, passes the voice player, the slice effects and the echo.
    TempoClock clock;
    RandomSource random;
    XYPad pad;
    RepeatLanes lanes;
    VoicePlayer player;
    SliceEffects sliceEffects;
    EchoMix echo;
    SliceEffects::Blockers blockers{};
    EchoMix::ChannelOf<vec::Float2> echoChannels{};

    // Stereo rings: both channels of a sample side by side, read and written as one.
    VoicePlayer::Ring captureRing;
    VoicePlayer::Ring sliceRing;
    VoicePlayer::Overwritten overwrittenSlices{};
    SliceEffects::Ring tapeRing;
    SliceEffects::Ring reverseRing;
    EchoMix::LineOf<vec::Float2> echoLine;
};
