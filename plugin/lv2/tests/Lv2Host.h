#pragma once

// A small LV2 host on lilv for the tests: the bundle just built, loaded by its path (never one installed
// for the user), its features made to order, ports connected to buffers of the test's.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UridMap
{
public:
    UridMap();
    LV2_URID_Map* map() { return &feature; }
    LV2_URID operator()(const char* uri) { return feature.map(feature.handle, uri); }

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature{};
};

class Lv2World
{
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* plugin() const;
    LilvNode* uri(const char* text) const { return lilv_new_uri(lilvWorld, text); }

private:
    LilvWorld* lilvWorld;
};

// One instance with its ports on buffers: audio in and out, every control input, the host tempo out, and
// a time port that takes time:Position reports.
class Lv2Instance
{
public:
    static constexpr std::uint32_t maxFrames = 16384;

    // `features` null-terminated; nothing when the plug-in refuses to instantiate.
    static std::unique_ptr<Lv2Instance> create(const Lv2World& world, double rate,
                                               const LV2_Feature* const* features, UridMap& uris,
                                               bool connectTime = true);
    ~Lv2Instance();

    void setControl(const std::string& symbol, float value);
    // Queues a time:Position report (speed, tempo, bar and beat in 4/4) at `frame` of the next run, the
    // tempo as a float atom or, as some hosts send it, a double.
    void reportPosition(std::int64_t frame, double speed, double bpm, double bar, double barBeat,
                        bool tempoAsDouble = false);
    void run(std::uint32_t frames);
    // Deactivated and activated again, as a host does to start afresh.
    void reactivate();

    // The reports queued so far as the time port's bytes (the sequence atom, whole), taken off the queue.
    std::vector<std::uint8_t> takeQueuedTimeBytes();
    // A run whose time port holds exactly `bytes`: a read past them is a read past the host's buffer.
    void runWithTimeBytes(std::uint32_t frames, std::vector<std::uint8_t>& bytes);

    std::array<std::vector<float>, 2> in;
    std::array<std::vector<float>, 2> out;
    float hostTempo = 0.0f;

private:
    Lv2Instance() = default;

    LilvInstance* instance = nullptr;
    UridMap* map = nullptr;
    std::map<std::string, std::uint32_t> portBySymbol;
    std::vector<float> controls;
    alignas(8) std::array<std::uint8_t, 8192> timeBuffer{};
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{};
    bool timeConnected = false;
    std::uint32_t timePort = 0;

    void startSequence();
};
