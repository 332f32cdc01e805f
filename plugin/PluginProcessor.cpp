/*
 * Hosts the engine as a JUCE plug-in. The constructor walks the engine to build the parameter
 * layout, which also records the zone each parameter feeds and the tempo and transport zones, then
 * caches each bound parameter's atomic value. Each block copies those values into the zones,
 * overlays the host's tempo and transport, and runs the engine in scratch-sized pieces. Saving and
 * restoring go through the shared host-parameter table and PluginState, not the APVTS tree.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "HostParameters.h"
#include "PluginState.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

namespace
{
// data() serves as a C string here because each ControlPaths view points at a string literal.
const juce::String bpmId{ControlPaths::bpm.data()};
const juce::String beatPhaseId{ControlPaths::beatPhase.data()};
const juce::String playingId{ControlPaths::playing.data()};
} // namespace

// apvts is initialised from buildParameters, which fills bindings and the zone pointers. The
// header declares dspEngine, bindings and those pointers before apvts, so they already exist when
// that call runs.
MavriskAudioProcessor::MavriskAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Mavrisk", buildParameters())
{
    // Each id resolves because every binding came from the same layout apvts was built from.
    boundValues.reserve(bindings.size());
    for (const auto& binding : bindings)
        boundValues.push_back(apvts.getRawParameterValue(binding.paramId));
}

juce::AudioProcessorValueTreeState::ParameterLayout MavriskAudioProcessor::buildParameters()
{
    FaustAPVTSBuilder builder;
    // The zones the builder records point into dspEngine, so they stay valid for the processor's
    // lifetime.
    dspEngine.buildUserInterface(&builder);

    bindings = std::move(builder.bindings);
    // BPM is a visible parameter, so its zone is among bindings; the transport controls are
    // hidden, so their zones are in hiddenBindings.
    for (const auto& binding : bindings)
        if (binding.paramId == bpmId)
            bpmZone = binding.zone;

    for (const auto& binding : builder.hiddenBindings)
    {
        if (binding.paramId == beatPhaseId)
            beatPhaseZone = binding.zone;
        else if (binding.paramId == playingId)
            playingZone = binding.zone;
    }
    return std::move(builder.layout);
}

void MavriskAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    dspEngine.instanceInit(static_cast<int>(sampleRate));
    // At least one sample, so that a host announcing a block size of 0 still gets processed.
    scratchBuffer.setSize(2, juce::jmax(1, maximumExpectedSamplesPerBlock), false, false, false);
}

void MavriskAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    // An empty block returns before any zone is written.
    if (n == 0)
        return;

    // Parameter values go in first, so the host tempo below can overwrite the BPM zone.
    for (size_t i = 0; i < bindings.size(); ++i)
        *bindings[i].zone = boundValues[i]->load(std::memory_order_relaxed);

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    if (bpmZone != nullptr)
    {
        // Only a positive host tempo replaces the zone. Otherwise the zone keeps the BPM parameter
        // just written, and whichever value is there is published for the editor.
        if (position.hasValue())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                *bpmZone = static_cast<float>(*bpm);
        hostTempo.store(*bpmZone, std::memory_order_relaxed);
    }

    // Both transport zones are written together. Without a position or a ppq, both phase and
    // playing are 0.
    if (beatPhaseZone != nullptr && playingZone != nullptr)
    {
        float phase = 0.0f;
        float playing = 0.0f;
        if (position.hasValue())
        {
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
            {
                // The double fmod keeps the phase in [0, 12) for negative positions too. A ppq of
                // -1 gives -1, then 11, then 11; a ppq of 13.5 gives 1.5.
                phase = static_cast<float>(std::fmod(std::fmod(*ppq, 12.0) + 12.0, 12.0));
                // Playing is reported only when a ppq position exists.
                playing = position->getIsPlaying() ? 1.0f : 0.0f;
            }
        }
        *beatPhaseZone = phase;
        *playingZone = playing;
    }

    // A host may hand over more samples than it announced: run the engine over scratch-sized pieces,
    // which gives the same output as one piece because the zones are constant within the block.
    const int capacity = scratchBuffer.getNumSamples();
    if (capacity == 0 || buffer.getNumChannels() < 2) // not prepared yet, or a layout we refused
        return;
    // With capacity 512 and n 1200, the pieces are 512, 512 and 176 samples.
    for (int offset = 0; offset < n; offset += capacity)
    {
        const int length = juce::jmin(capacity, n - offset);
        // Input is copied to scratch because the engine writes its output into buffer at the same
        // offset, so its reads never see its own writes.
        for (int ch = 0; ch < 2; ++ch)
            scratchBuffer.copyFrom(ch, 0, buffer, ch, offset, length);
        float* outputs[2] = {buffer.getWritePointer(0, offset), buffer.getWritePointer(1, offset)};
        dspEngine.compute(length, scratchBuffer.getArrayOfReadPointers(), outputs);
    }
}

juce::AudioProcessorEditor* MavriskAudioProcessor::createEditor()
{
    return new MavriskAudioProcessorEditor(*this);
}

void MavriskAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Values are read in table order by path, so the saved list follows hostParameters rather than
    // APVTS order. Hidden controls are not in the table and are not saved.
    const auto& table = hostParameters();
    std::vector<float> values(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        values[i] = apvts.getRawParameterValue(juce::String(table[i].path))->load(std::memory_order_relaxed);
    std::string blob;
    {
        // shapeLock keeps this read of restoredShape apart from a concurrent setStateInformation.
        const std::lock_guard hold(shapeLock);
        blob = PluginState::write(values, restoredShape);
    }
    destData.replaceAll(blob.data(), blob.size());
}

void MavriskAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A negative size is clamped to 0 before the conversion to size_t, so it cannot wrap to a huge
    // length.
    auto restored = PluginState::read(data, static_cast<std::size_t>(juce::jmax(0, sizeInBytes)));
    // An unreadable blob leaves every parameter and the kept shape unchanged.
    if (!restored)
        return;
    const auto& table = hostParameters();
    // Only parameters present in the blob are set. toNormalised snaps and clamps each value before
    // the host is notified.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (const auto value = restored->values[i])
            if (auto* parameter = apvts.getParameter(juce::String(table[i].path)))
                parameter->setValueNotifyingHost(table[i].range.toNormalised(*value));
    // The shape is replaced after the values are applied, so the next save writes elements in the
    // restored order.
    const std::lock_guard hold(shapeLock);
    restoredShape = std::move(restored->shape);
}

bool MavriskAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Only stereo in and stereo out are accepted; processBlock relies on having two channels.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MavriskAudioProcessor();
}
