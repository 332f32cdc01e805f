#pragma once

#include "HostParameters.h"
#include "HostTransport.h"
#include "Lv2Ports.h"
#include "MavriskDSP.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The engine as an LV2 plug-in: control ports feed the zones at the start of every run (zones are
// constant within a block, as in every format), time:Position reports move the host zones at their frame,
// and the audio runs through the engine in pieces of a scratch buffer sized at instantiation. run() takes
// any frame count and allocates, locks and logs nothing.
class MavriskLv2Plugin
{
public:
    // Nothing when the sample rate is unusable.
    static std::unique_ptr<MavriskLv2Plugin> create(double sampleRate, const LV2_Feature* const* features);

    void connect(std::uint32_t port, void* data);
    void activate();
    void run(std::uint32_t frames);

    // Frames the scratch buffer holds: the host's announced maximum block, within sensible bounds.
    std::uint32_t scratchFrames() const { return static_cast<std::uint32_t>(scratch[0].size()); }

private:
    struct Uris
    {
        LV2_URID atomBlank = 0;
        LV2_URID atomObject = 0;
        LV2_URID atomInt = 0;
        LV2_URID atomLong = 0;
        LV2_URID atomFloat = 0;
        LV2_URID atomDouble = 0;
        LV2_URID atomFrameTime = 0;
        LV2_URID timePosition = 0;
        LV2_URID timeBar = 0;
        LV2_URID timeBarBeat = 0;
        LV2_URID timeBeat = 0;
        LV2_URID timeBeatsPerBar = 0;
        LV2_URID timeBeatUnit = 0;
        LV2_URID timeBeatsPerMinute = 0;
        LV2_URID timeSpeed = 0;
    };

    MavriskLv2Plugin(int sampleRate, std::uint32_t scratchFrames, const LV2_URID_Map* map);
    void applyControlPorts();
    float followedTempo() const;
    void applyTransport();
    void applyPosition(const LV2_Atom_Object& object);
    std::optional<double> number(const LV2_Atom* atom) const;
    void render(std::uint32_t offset, std::uint32_t frames);

    int rate;
    std::unique_ptr<MavriskDSP> engine = std::make_unique<MavriskDSP>();
    std::vector<HostParameter> parameters;
    float* bpmZone = nullptr;
    float* beatPhaseZone = nullptr;
    float* playingZone = nullptr;
    std::optional<Uris> uris; // without urid:map the time port cannot be read

    std::array<const float*, Lv2Ports::parameterCount> controls{};
    // Each control port's last value (its bits) and the zone value it gave: snapping a value to its range
    // costs more than the rest of a run's bookkeeping, and ports rarely move. A NaN's bits at first, which
    // no value that is applied has.
    struct AppliedControl
    {
        std::uint32_t bits = 0x7fc00000u;
        float value = 0.0f;
    };
    std::array<AppliedControl, Lv2Ports::parameterCount> applied{};
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    float* hostTempoOut = nullptr;
    const LV2_Atom_Sequence* timeIn = nullptr;

    std::array<std::vector<float>, 2> scratch;
    HostTransport transport;
    float controlTempo = 120.0f; // the BPM control's, as last applied
};
