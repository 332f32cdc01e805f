#pragma once

#include "MavriskDSP.h"
#include "ParameterChangeWalk.h"
#include "PluginState.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The engine as a VST3 component: stereo in and out, 32-bit float. Parameter changes land on their
// sample (the block is split there), the transport comes from the host's process context, and Bypass
// crossfades between the engine and the dry input over 128 samples while the engine runs on, so that
// neither way clicks. process() allocates, locks and logs nothing and never calls the host; every other
// call comes on the host's own thread and only touches values the audio thread reads atomically.
class MavriskVst3Processor final : public Steinberg::Vst::IComponent,
                                   public Steinberg::Vst::IAudioProcessor,
                                   public Steinberg::Vst::IProcessContextRequirements,
                                   public Steinberg::Vst::IConnectionPoint
{
public:
    static Steinberg::FUnknown* create(void* context);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection direction) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type,
                                             Steinberg::Vst::BusDirection direction, Steinberg::int32 index,
                                             Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& in,
                                                 Steinberg::Vst::RoutingInfo& out) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection direction, Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection direction,
                                                    Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arrangement) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IConnectionPoint: the controller tells the values a host sets on it, which the next save holds even
    // when no block has brought them here yet.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    MavriskVst3Processor();
    ~MavriskVst3Processor();

    void takeSharedValues();
    void apply(std::size_t index, Steinberg::Vst::ParamValue normalised);
    void applyTransport(const Steinberg::Vst::ProcessContext* context, std::int32_t offset);
    void render(Steinberg::Vst::ProcessData& data, std::int32_t from, std::int32_t to);
    void reportTempo(Steinberg::Vst::ProcessData& data);

    std::atomic<Steinberg::uint32> references{1};
    Steinberg::Vst::IConnectionPoint* controller = nullptr;

    std::unique_ptr<MavriskDSP> engine = std::make_unique<MavriskDSP>();
    std::vector<float*> zones; // the host parameters', in their order
    float* bpmZone = nullptr;
    std::size_t bpmIndex = 0;
    float* beatPhaseZone = nullptr;
    float* playingZone = nullptr;

    double sampleRate = 44100.0;
    std::int32_t maximumBlock = 1024;
    bool active = false;

    // Every parameter's normalised value, shared between the host's threads (state, getState) and the
    // audio thread, which takes them all whenever a restored state bumps the generation.
    std::vector<std::atomic<float>> shared;
    std::atomic<std::uint32_t> sharedGeneration{0};
    // The last restored state's shape, for the next save (host threads only: the audio thread never saves).
    std::mutex shapeLock;
    PluginState::Shape shape;

    // The audio thread's own.
    std::uint32_t takenGeneration = 0;
    std::vector<float> heard; // each host parameter's value in its own units
    float bypassTarget = 0.0f;
    float bypassMix = 0.0f; // 0 the engine … 1 the dry input, 1/128 a sample towards the target
    float followedTempo = 120.0f;
    float reportedTempo = -1.0f;
    ParameterChangeWalk walk;
    std::array<std::vector<float>, 2> scratch;
};
