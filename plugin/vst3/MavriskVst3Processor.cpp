/*
 * Implements the audio component. It owns an engine whose controls are located once as zones, and
 * keeps one atomic float per parameter that both state or message calls and the audio thread read
 * and write. Values stored by setState reach the audio through a generation counter: setState
 * bumps it, and the next process re-reads every shared value into heard and bypassTarget. Within a
 * block, host parameter changes split the rendering at their sample offsets. Before each piece the
 * zones and transport are refreshed, and bypass crossfades toward the dry input. A tempo taken
 * from the host is reported back as an output parameter. setupProcessing supplies the rate and
 * block size that setActive uses.
 */
#include "MavriskVst3Processor.h"

#include "HostParameters.h"
#include "ScopedFlushDenormals.h"
#include "Vst3ComponentState.h"
#include "Vst3Identity.h"
#include "Vst3Parameters.h"
#include "Vst3Streams.h"
#include "Vst3Strings.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Bypass moves 1/128 per sample, so a full switch between wet and dry takes 128 samples.
constexpr float rampStep = 1.0f / 128.0f;
// Scratch for hosts that announce no block size, or an absurd one.
constexpr std::int32_t smallestScratch = 256;
// A host announcing 0 gets 256 frames and one announcing 100000 gets 16384. A block longer than
// scratch is simply rendered in several pieces.
constexpr std::int32_t largestScratch = 16384;
} // namespace

FUnknown* MavriskVst3Processor::create(void*)
{
    return static_cast<IAudioProcessor*>(new MavriskVst3Processor());
}

MavriskVst3Processor::MavriskVst3Processor() : shared(Vst3Parameters::count())
{
    // The engine lists its controls to the collector. Visible ones become zones in order, and
    // heard is indexed the same way, so zones[i] always receives heard[i].
    HostParameterCollector collector;
    engine->buildUserInterface(&collector);
    for (const auto& parameter : collector.parameters)
    {
        // The BPM control's zone and position are remembered, so applyTransport can overwrite the
        // parameter's value with the host tempo.
        if (parameter.path == ControlPaths::bpm)
        {
            bpmZone = parameter.zone;
            bpmIndex = zones.size();
        }
        zones.push_back(parameter.zone);
    }
    // Hidden controls are not parameters; only the beat-phase and play-state zones are kept, and
    // applyTransport writes them only when both were found.
    for (const auto& parameter : collector.hidden)
    {
        if (parameter.path == ControlPaths::beatPhase)
            beatPhaseZone = parameter.zone;
        else if (parameter.path == ControlPaths::playing)
            playingZone = parameter.zone;
    }
    // Builds the parameter tables process() looks things up in, here rather than on the audio thread.
    Vst3Parameters::indexOf(Vst3Parameters::bypassId);
    // All shared values start at their defaults. heard is then sized to the zones and filled by
    // takeSharedValues before the engine is first initialised.
    for (std::size_t i = 0; i < shared.size(); ++i)
        shared[i].store(static_cast<float>(Vst3Parameters::defaultOf(i)), std::memory_order_relaxed);
    heard.resize(zones.size());
    takeSharedValues();
    engine->init(static_cast<int>(sampleRate));
}

MavriskVst3Processor::~MavriskVst3Processor() = default;

tresult PLUGIN_API MavriskVst3Processor::queryInterface(const TUID wanted, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(wanted, IPluginBase::iid) ||
        FUnknownPrivate::iidEqual(wanted, IComponent::iid))
        *object = static_cast<IComponent*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, IAudioProcessor::iid))
        *object = static_cast<IAudioProcessor*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, IProcessContextRequirements::iid))
        *object = static_cast<IProcessContextRequirements*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, IConnectionPoint::iid))
        *object = static_cast<IConnectionPoint*>(this);
    else
    {
        *object = nullptr;
        return kNoInterface;
    }
    // A successful query adds a reference that the caller must release.
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API MavriskVst3Processor::addRef()
{
    return ++references;
}

uint32 PLUGIN_API MavriskVst3Processor::release()
{
    const uint32 left = --references;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API MavriskVst3Processor::initialize(FUnknown*)
{
    // Nothing is needed from the host context here.
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::terminate()
{
    // Releases the controller link if one exists; otherwise disconnect just returns
    // kInvalidArgument.
    disconnect(controller);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::connect(IConnectionPoint* other)
{
    if (other == nullptr || controller != nullptr)
        return kInvalidArgument;
    controller = other;
    controller->addRef();
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::disconnect(IConnectionPoint* other)
{
    if (other == nullptr || other != controller)
        return kInvalidArgument;
    controller->release();
    controller = nullptr;
    return kResultOk;
}

// A value set on the controller, for the next save; the audio hears it when the host's block brings it.
tresult PLUGIN_API MavriskVst3Processor::notify(IMessage* message)
{
    // Only value messages carrying both attributes are accepted; anything else returns
    // kInvalidArgument and changes nothing.
    if (message == nullptr || message->getMessageID() == nullptr ||
        std::strcmp(message->getMessageID(), Vst3Parameters::valueMessage) != 0 ||
        message->getAttributes() == nullptr)
        return kInvalidArgument;
    int64 id = 0;
    double normalised = 0.0;
    if (message->getAttributes()->getInt("id", id) != kResultOk ||
        message->getAttributes()->getFloat("value", normalised) != kResultOk)
        return kInvalidArgument;
    const auto index = Vst3Parameters::indexOf(static_cast<ParamID>(id));
    // The tempo parameter is refused because it is an output, and NaN is refused so it never
    // reaches shared.
    if (!index || *index == Vst3Parameters::hostTempoIndex() || std::isnan(normalised))
        return kInvalidArgument;
    // Only shared is written; heard and the generation are left alone. The next getState saves the
    // value, while the audio keeps its own until the host's parameter queue brings the change.
    shared[*index].store(static_cast<float>(Vst3Parameters::snapped(*index, normalised)),
                         std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::getControllerClassId(TUID classId)
{
    if (classId == nullptr)
        return kInvalidArgument;
    // Names the controller class the host should pair with this component.
    Vst3Identity::controllerId().toTUID(classId);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::setIoMode(IoMode)
{
    return kResultOk;
}

int32 PLUGIN_API MavriskVst3Processor::getBusCount(MediaType type, BusDirection)
{
    // One audio bus each way and no event buses.
    return type == kAudio ? 1 : 0;
}

tresult PLUGIN_API MavriskVst3Processor::getBusInfo(MediaType type, BusDirection direction, int32 index,
                                                    BusInfo& bus)
{
    // Only bus 0 exists in each direction: stereo, main and active by default.
    if (type != kAudio || index != 0 || (direction != kInput && direction != kOutput))
        return kInvalidArgument;
    bus = {};
    bus.mediaType = kAudio;
    bus.direction = direction;
    bus.channelCount = 2;
    toString128(direction == kInput ? "Input" : "Output", bus.name);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API MavriskVst3Processor::activateBus(MediaType type, BusDirection, int32 index, TBool)
{
    // Either activation state is accepted for the one audio bus and not recorded.
    return type == kAudio && index == 0 ? kResultOk : kInvalidArgument;
}

// Activation is a new start: silence in every ring, the engine at the host's rate, scratch for its blocks.
tresult PLUGIN_API MavriskVst3Processor::setActive(TBool state)
{
    if (state != 0)
    {
        engine->instanceInit(static_cast<int>(sampleRate));
        // Scratch follows the announced block size within the clamp above.
        const auto frames =
            static_cast<std::size_t>(std::clamp(maximumBlock, smallestScratch, largestScratch));
        for (auto& channel : scratch)
            channel.assign(frames, 0.0f);
        // Bypass starts at its target, so a fresh start never crossfades.
        bypassMix = bypassTarget;
    }
    active = state != 0;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::setState(IBStream* state)
{
    // As in the controller's setComponentState: an unreadable stream or rejected bytes change
    // nothing.
    const auto bytes = readWholeStream(state);
    if (!bytes)
        return kResultFalse;
    const auto restored = Vst3ComponentState::read(bytes->data(), bytes->size());
    if (!restored.state)
        return kResultFalse;
    for (std::size_t i = 0; i < Vst3Parameters::hostCount(); ++i)
        if (const auto value = restored.state->values[i])
            shared[i].store(static_cast<float>(Vst3Parameters::normalisedOf(i, *value)),
                            std::memory_order_relaxed);
    {
        // getState reads shape under the same lock.
        const std::lock_guard hold(shapeLock);
        shape = std::move(restored.state->shape);
    }
    if (restored.bypass)
        shared[Vst3Parameters::bypassIndex()].store(*restored.bypass ? 1.0f : 0.0f,
                                                    std::memory_order_relaxed);
    // Release ordering after all the stores: once process acquires the new count, takeSharedValues
    // sees every stored value.
    sharedGeneration.fetch_add(1, std::memory_order_release);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::getState(IBStream* state)
{
    // State values are written through heard and read back in setState through normalisedOf.
    std::vector<float> values(Vst3Parameters::hostCount());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = Vst3Parameters::heard(i, shared[i].load(std::memory_order_relaxed));
    // Bypass is saved as a flag: a shared value of 0.5 or more counts as on.
    const bool bypass = shared[Vst3Parameters::bypassIndex()].load(std::memory_order_relaxed) >= 0.5f;
    std::string bytes;
    {
        const std::lock_guard hold(shapeLock);
        bytes = Vst3ComponentState::write(values, bypass, shape);
    }
    return writeWholeStream(state, bytes) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API MavriskVst3Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                            SpeakerArrangement* outputs, int32 numOuts)
{
    // Only exactly one stereo input with one stereo output is accepted.
    const bool stereo = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                        inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo;
    return stereo ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API MavriskVst3Processor::getBusArrangement(BusDirection direction, int32 index,
                                                           SpeakerArrangement& arrangement)
{
    if (index != 0 || (direction != kInput && direction != kOutput))
        return kInvalidArgument;
    arrangement = SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API MavriskVst3Processor::setupProcessing(ProcessSetup& setup)
{
    // Refused while active, because setActive has already initialised the engine and sized scratch
    // from the earlier setup. Only 32-bit samples are processed.
    if (active || setup.symbolicSampleSize != kSample32)
        return kResultFalse;
    // The rate as a whole number, as every format gives it to the engine; an unusable one is refused.
    if (!(setup.sampleRate >= 1.0 && setup.sampleRate <= 16.0e6))
        return kResultFalse;
    // Both take effect at the next setActive.
    sampleRate = setup.sampleRate;
    maximumBlock = setup.maxSamplesPerBlock;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Processor::setProcessing(TBool)
{
    return kResultOk;
}

uint32 PLUGIN_API MavriskVst3Processor::getProcessContextRequirements()
{
    // Asks for the musical position, tempo and transport state that applyTransport reads.
    return IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedTransportState;
}

void MavriskVst3Processor::takeSharedValues()
{
    // The counter is read first. If setState bumps it during the loop, the next process sees a
    // difference and takes the values again.
    takenGeneration = sharedGeneration.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < heard.size(); ++i)
        heard[i] = Vst3Parameters::heard(i, shared[i].load(std::memory_order_relaxed));
    // Bypass is not a zone, so its target is taken apart from heard.
    bypassTarget = Vst3Parameters::heard(
        Vst3Parameters::bypassIndex(), shared[Vst3Parameters::bypassIndex()].load(std::memory_order_relaxed));
}

void MavriskVst3Processor::apply(std::size_t index, ParamValue normalised)
{
    if (index == Vst3Parameters::hostTempoIndex())
        return; // an output: hosts cannot set it
    const auto snapped = static_cast<float>(Vst3Parameters::snapped(index, normalised));
    // shared keeps the change, so the next getState saves it.
    shared[index].store(snapped, std::memory_order_relaxed);
    // Bypass only moves the target; render ramps bypassMix toward it sample by sample.
    if (index == Vst3Parameters::bypassIndex())
        bypassTarget = Vst3Parameters::heard(index, snapped);
    else
        heard[index] = Vst3Parameters::heard(index, normalised);
}

// The host zones for the samples from `offset` on: the host's tempo over the BPM parameter's, and the
// position, carried forward to the offset at that tempo, with the play state.
void MavriskVst3Processor::applyTransport(const ProcessContext* context, std::int32_t offset)
{
    // The BPM parameter's own value is the fallback; a host tempo that is 0 or less, or beyond
    // float range, is ignored.
    float tempo = heard[bpmIndex];
    if (context != nullptr && (context->state & ProcessContext::kTempoValid) != 0 && context->tempo > 0.0 &&
        context->tempo <= std::numeric_limits<float>::max())
        tempo = static_cast<float>(context->tempo);
    if (bpmZone != nullptr)
        *bpmZone = tempo;
    // Kept for reportTempo at the end of the block.
    followedTempo = tempo;

    float phase = 0.0f;
    float playing = 0.0f;
    if (context != nullptr && (context->state & ProcessContext::kProjectTimeMusicValid) != 0 &&
        std::isfinite(context->projectTimeMusic))
    {
        const bool rolling = (context->state & ProcessContext::kPlaying) != 0;
        // The position moves forward only while playing. At 48000 Hz and 120 BPM, offset 24000 is
        // 0.5 s, so 0.5 × 120 / 60 adds 1 quarter.
        const double quarters = context->projectTimeMusic +
                                (rolling ? static_cast<double>(offset) / sampleRate * tempo / 60.0 : 0.0);
        // Wraps into [0, 12) quarters, negatives included: -1 gives fmod -1, plus 12 is 11, and
        // fmod 11.
        phase = static_cast<float>(std::fmod(std::fmod(quarters, 12.0) + 12.0, 12.0));
        playing = rolling ? 1.0f : 0.0f;
    }
    if (beatPhaseZone != nullptr && playingZone != nullptr)
    {
        *beatPhaseZone = phase;
        *playingZone = playing;
    }
}

// Samples [from, to) of the block through the engine, in scratch-sized pieces (the host may hand over
// the same buffers for input and output, and the bypass needs the dry input after the engine has run).
void MavriskVst3Processor::render(ProcessData& data, std::int32_t from, std::int32_t to)
{
    // Bus 0 needs at least two channels; only the first two are used.
    const bool outputs = data.numOutputs >= 1 && data.outputs != nullptr &&
                         data.outputs[0].numChannels >= 2 && data.outputs[0].channelBuffers32 != nullptr;
    const bool inputs = data.numInputs >= 1 && data.inputs != nullptr && data.inputs[0].numChannels >= 2 &&
                        data.inputs[0].channelBuffers32 != nullptr;
    // An empty range or no usable output writes nothing.
    if (to <= from || !outputs)
        return;
    if (!inputs || scratch[0].empty()) // nothing to process (or not activated): silence, never stale memory
    {
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::fill(data.outputs[0].channelBuffers32[ch] + from, data.outputs[0].channelBuffers32[ch] + to,
                      0.0f);
        return;
    }
    // Every zone gets its current value first; applyTransport then overwrites the BPM zone.
    for (std::size_t i = 0; i < zones.size(); ++i)
        *zones[i] = heard[i];
    // The transport is computed at the piece's first sample, from.
    applyTransport(data.processContext, from);

    float* const* in = data.inputs[0].channelBuffers32;
    float* const* out = data.outputs[0].channelBuffers32;
    const auto capacity = static_cast<std::int32_t>(scratch[0].size());
    for (std::int32_t done = from; done < to;)
    {
        const std::int32_t length = std::min(capacity, to - done);
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::memcpy(scratch[ch].data(), in[ch] + done, static_cast<std::size_t>(length) * sizeof(float));
        const float* dry[2] = {scratch[0].data(), scratch[1].data()};
        float* wet[2] = {out[0] + done, out[1] + done};
        engine->compute(length, dry, wet);
        // Skipped when fully wet and staying so. Otherwise each sample steps toward the target and
        // mixes; at 0.5 the output is half wet, half dry.
        if (bypassMix != 0.0f || bypassTarget != 0.0f)
            for (std::int32_t n = 0; n < length; ++n)
            {
                bypassMix = bypassTarget > bypassMix ? std::min(bypassMix + rampStep, bypassTarget)
                                                     : std::max(bypassMix - rampStep, bypassTarget);
                for (std::size_t ch = 0; ch < 2; ++ch)
                    wet[ch][n] = wet[ch][n] * (1.0f - bypassMix) + dry[ch][n] * bypassMix;
            }
        done += length;
    }
}

void MavriskVst3Processor::reportTempo(ProcessData& data)
{
    // Reported only on a change when the host supplies an output queue. If addPoint fails,
    // reportedTempo stays put and the next block tries again.
    if (followedTempo == reportedTempo || data.outputParameterChanges == nullptr)
        return;
    int32 queueIndex = 0;
    auto* queue = data.outputParameterChanges->addParameterData(Vst3Parameters::hostTempoId, queueIndex);
    int32 pointIndex = 0;
    if (queue != nullptr &&
        queue->addPoint(0, Vst3Parameters::normalisedOf(Vst3Parameters::hostTempoIndex(), followedTempo),
                        pointIndex) == kResultOk)
        reportedTempo = followedTempo;
}

tresult PLUGIN_API MavriskVst3Processor::process(ProcessData& data)
{
    // 64-bit processing is refused, matching canProcessSampleSize.
    if (data.symbolicSampleSize != kSample32)
        return kResultFalse;
    const ScopedFlushDenormals flushDenormals;
    // Picks up values stored by setState since the last take.
    if (sharedGeneration.load(std::memory_order_acquire) != takenGeneration)
        takeSharedValues();

    // A negative sample count is treated as 0.
    const std::int32_t samples = std::max(data.numSamples, 0);
    walk.start(data.inputParameterChanges, samples);
    std::int32_t done = 0;
    ParameterChangeWalk::Point point{};
    // Samples up to each point's offset render with the old values, then that point's change is
    // applied.
    while (walk.next(point))
    {
        render(data, done, point.offset);
        // done never moves backward; a point at an earlier offset renders nothing, because render
        // returns when to <= from.
        done = std::max(done, point.offset);
        apply(point.index, point.value);
    }
    // The rest of the block, after the last change.
    render(data, done, samples);
    reportTempo(data);
    return kResultOk;
}
