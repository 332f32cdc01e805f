/*
 * Hosts the engine as an LV2 plug-in: create() checks the sample rate, sizes the scratch buffer
 * from the host's announced maximum block length and hands the URID map to the constructor, which
 * collects the parameter zones and maps every URI the time port needs. connect() stores the port
 * buffers; run() writes the control ports into the zones, then renders the block in spans cut at
 * each time:Position event, applying each report to the transport before the frames after it. Each
 * span refreshes the host zones from the transport, goes through the scratch buffer in pieces and
 * then advances the transport by its length.
 */
#include "MavriskLv2Plugin.h"

#include "AtomWalk.h"
#include "ScopedFlushDenormals.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace
{
// Scratch sizes in frames: a host that announces 1024 gets 1024, one that announces 100000 gets
// 16384, one that announces 64 gets 256, and one that announces nothing gets 4096.
constexpr std::uint32_t defaultScratchFrames = 4096;
constexpr std::uint32_t smallestScratchFrames = 256;
constexpr std::uint32_t largestScratchFrames = 16384;

// A linear scan of the null-terminated feature array in which the first matching URI wins; a null
// array gives nullptr.
const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The host's maximum block length from its options, whatever numeric type and size it gives it in.
std::optional<double> maxBlockLength(const LV2_Options_Option* options, const LV2_URID_Map& map)
{
    if (options == nullptr)
        return std::nullopt;
    const LV2_URID key = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    const LV2_URID longType = map.map(map.handle, LV2_ATOM__Long);
    const LV2_URID floatType = map.map(map.handle, LV2_ATOM__Float);
    const LV2_URID doubleType = map.map(map.handle, LV2_ATOM__Double);
    // The option array ends at an entry whose key is 0 and whose value is null.
    for (auto o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        // Each numeric type is read at its own width, and only when the option's size covers that
        // width.
        if (o->type == intType && o->size >= sizeof(std::int32_t))
            return *static_cast<const std::int32_t*>(o->value);
        if (o->type == longType && o->size >= sizeof(std::int64_t))
            return static_cast<double>(*static_cast<const std::int64_t*>(o->value));
        if (o->type == floatType && o->size >= sizeof(float))
            return *static_cast<const float*>(o->value);
        if (o->type == doubleType && o->size >= sizeof(double))
            return *static_cast<const double*>(o->value);
        // Some hosts give an 8-byte value with the type of a 4-byte one, or the other way round.
        if (o->type == intType && o->size == sizeof(std::int64_t))
            return static_cast<double>(*static_cast<const std::int64_t*>(o->value));
    }
    // There is no maxBlockLength entry with a numeric type that can be read, so create() keeps the
    // default size.
    return std::nullopt;
}
} // namespace

std::unique_ptr<MavriskLv2Plugin> MavriskLv2Plugin::create(double sampleRate,
                                                           const LV2_Feature* const* features)
{
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(sampleRate >= 1.0 && sampleRate <= 16.0e6))
        return nullptr;
    // Without urid:map the option keys cannot be compared, so the scratch keeps 4096 frames and
    // uris stays empty.
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    std::uint32_t frames = defaultScratchFrames;
    // Infinities and NaN are refused before the clamp; the cast then truncates, so an announced
    // 1024.7 gives 1024.
    if (map != nullptr)
        if (const auto announced = maxBlockLength(
                static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options)), *map);
            announced && std::isfinite(*announced))
            frames =
                static_cast<std::uint32_t>(std::clamp(*announced, static_cast<double>(smallestScratchFrames),
                                                      static_cast<double>(largestScratchFrames)));
    // The rate as a whole number, as every format gives it to the engine.
    return std::unique_ptr<MavriskLv2Plugin>(new MavriskLv2Plugin(static_cast<int>(sampleRate), frames, map));
}

MavriskLv2Plugin::MavriskLv2Plugin(int sampleRate, std::uint32_t scratchFrames, const LV2_URID_Map* map)
    : rate(sampleRate)
{
    // Parameters keep the order of buildUserInterface, so entry i belongs to control port i; a
    // path that is not found leaves its zone null, and the code using that zone skips it.
    HostParameterCollector collector;
    engine->buildUserInterface(&collector);
    parameters = std::move(collector.parameters);
    for (const auto& p : parameters)
        if (p.path == "/Mavrisk/Global/BPM")
            bpmZone = p.zone;
    for (const auto& p : collector.hidden)
    {
        if (p.path == "/Mavrisk/Host/Beat_Phase")
            beatPhaseZone = p.zone;
        else if (p.path == "/Mavrisk/Host/Playing")
            playingZone = p.zone;
    }
    // run() never resizes the scratch, so blocks longer than this are rendered in several pieces.
    for (auto& channel : scratch)
        channel.assign(scratchFrames, 0.0f);
    engine->init(rate);

    if (map != nullptr)
    {
        const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
        // The values follow the declaration order of the fields in Uris, so a field added there
        // must be added at the same place here.
        uris = Uris{id(LV2_ATOM__Blank),     id(LV2_ATOM__Object),         id(LV2_ATOM__Int),
                    id(LV2_ATOM__Long),      id(LV2_ATOM__Float),          id(LV2_ATOM__Double),
                    id(LV2_ATOM__frameTime), id(LV2_TIME__Position),       id(LV2_TIME__bar),
                    id(LV2_TIME__barBeat),   id(LV2_TIME__beat),           id(LV2_TIME__beatsPerBar),
                    id(LV2_TIME__beatUnit),  id(LV2_TIME__beatsPerMinute), id(LV2_TIME__speed)};
    }
}

void MavriskLv2Plugin::connect(std::uint32_t port, void* data)
{
    // The control ports are taken to be the indices from controlPortsStart up to but not including
    // hostTempo; a port that matches nothing is ignored.
    if (port >= Lv2Ports::controlPortsStart && port < Lv2Ports::hostTempo)
        controls[port - Lv2Ports::controlPortsStart] = static_cast<const float*>(data);
    else if (port == Lv2Ports::audioInLeft || port == Lv2Ports::audioInRight)
        inputs[port - Lv2Ports::audioInLeft] = static_cast<const float*>(data);
    else if (port == Lv2Ports::audioOutLeft || port == Lv2Ports::audioOutRight)
        outputs[port - Lv2Ports::audioOutLeft] = static_cast<float*>(data);
    else if (port == Lv2Ports::hostTempo)
        hostTempoOut = static_cast<float*>(data);
    else if (port == Lv2Ports::time)
        timeIn = static_cast<const LV2_Atom_Sequence*>(data);
}

// A new start: silence in every ring, as after a sample rate change. The host's tempo and transport
// stay as last reported.
void MavriskLv2Plugin::activate()
{
    // The applied cache survives this, so the next run writes every zone back from it without
    // snapping the values again.
    engine->instanceInit(rate);
}

void MavriskLv2Plugin::run(std::uint32_t frames)
{
    // Denormals stay flushed for every compute call in this run, and the previous mode is restored
    // when run() returns.
    const ScopedFlushDenormals flushDenormals;
    applyControlPorts();

    // The count of frames already rendered, which takeReport moves forward at each report.
    std::uint32_t done = 0;
    if (timeIn != nullptr && uris)
    {
        // A report takes effect at its frame: what comes before it still hears the last one.
        const auto takeReport = [&](std::int64_t time, const LV2_Atom& body)
        {
            const bool object = body.type == uris->atomObject || body.type == uris->atomBlank;
            // Events that are not objects, or whose body is too small to hold an object header,
            // are skipped.
            if (!object || body.size < sizeof(LV2_Atom_Object_Body))
                return;
            const auto& position = reinterpret_cast<const LV2_Atom_Object&>(body);
            if (position.body.otype != uris->timePosition)
                return;
            const auto at = static_cast<std::uint32_t>(std::clamp<std::int64_t>(time, done, frames));
            render(done, at - done);
            done = at;
            applyPosition(position);
        };
        mavrisk::atoms::forEachEvent(*timeIn, uris->atomFrameTime, takeReport);
    }
    // The frames after the last report, or the whole block when there is no time port or no map.
    render(done, frames - done);

    // The tempo is written after rendering, so it is the tempo as of the block's end.
    if (hostTempoOut != nullptr)
        *hostTempoOut = followedTempo();
}

// Every zone is written on every run (activate() resets the zones, the host's tempo takes the BPM zone),
// but a port's value is snapped again only when it changed.
void MavriskLv2Plugin::applyControlPorts()
{
    for (std::size_t i = 0; i < parameters.size() && i < controls.size(); ++i)
    {
        // An unconnected port or a NaN value leaves its zone as it was.
        if (controls[i] == nullptr || std::isnan(*controls[i]))
            continue;
        const auto bits = std::bit_cast<std::uint32_t>(*controls[i]);
        if (bits != applied[i].bits)
            applied[i] = {bits, parameters[i].range.legalValue(*controls[i])};
        *parameters[i].zone = applied[i].value;
    }
    // The BPM zone is read here, before render() calls applyTransport() and replaces it with the
    // host's tempo, so controlTempo stays the control's own value.
    if (bpmZone != nullptr)
        controlTempo = *bpmZone;
}

// The host's tempo once it has reported one, else the BPM control's.
float MavriskLv2Plugin::followedTempo() const
{
    return transport.tempo().value_or(controlTempo);
}

// The host zones from the transport: the host's tempo over the BPM parameter's, the position and play
// state as the engine's host inputs.
void MavriskLv2Plugin::applyTransport()
{
    if (bpmZone != nullptr)
        *bpmZone = followedTempo();
    // Position and play state are written only when both host zones exist.
    if (beatPhaseZone != nullptr && playingZone != nullptr)
    {
        *beatPhaseZone = transport.beatPhase();
        *playingZone = transport.playing() ? 1.0f : 0.0f;
    }
}

void MavriskLv2Plugin::applyPosition(const LV2_Atom_Object& object)
{
    HostTransport::Report report;
    using Field = std::optional<double> HostTransport::Report::*;
    // A property whose key is not in this table is ignored, as is a value that number() cannot
    // read; fields missing from the event stay empty in the report.
    const std::pair<LV2_URID, Field> fields[] = {
        {uris->timeBeatsPerMinute, &HostTransport::Report::beatsPerMinute},
        {uris->timeSpeed, &HostTransport::Report::speed},
        {uris->timeBar, &HostTransport::Report::bar},
        {uris->timeBarBeat, &HostTransport::Report::barBeat},
        {uris->timeBeatsPerBar, &HostTransport::Report::beatsPerBar},
        {uris->timeBeatUnit, &HostTransport::Report::beatUnit},
        {uris->timeBeat, &HostTransport::Report::beat},
    };
    const auto takeProperty = [&](const LV2_Atom_Property_Body& property)
    {
        for (const auto& [key, field] : fields)
            if (property.key == key)
                if (const auto value = number(&property.value))
                    report.*field = value;
    };
    mavrisk::atoms::forEachProperty(object, takeProperty);
    transport.apply(report);
}

// Reads Int, Long, Float or Double at its width when the atom's size covers it, so a time:bar sent
// as a Long 3 gives 3.0; every other type gives nothing.
std::optional<double> MavriskLv2Plugin::number(const LV2_Atom* atom) const
{
    const auto* body = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == uris->atomInt && atom->size >= sizeof(std::int32_t))
        return *static_cast<const std::int32_t*>(body);
    if (atom->type == uris->atomLong && atom->size >= sizeof(std::int64_t))
        return static_cast<double>(*static_cast<const std::int64_t*>(body));
    if (atom->type == uris->atomFloat && atom->size >= sizeof(float))
        return *static_cast<const float*>(body);
    if (atom->type == uris->atomDouble && atom->size >= sizeof(double))
        return *static_cast<const double*>(body);
    return std::nullopt;
}

// Frames [offset, offset + frames) of this run, through the scratch buffer (the host may hand over the
// same buffer for input and output) in pieces: the same output as one piece, since the zones hold still.
void MavriskLv2Plugin::render(std::uint32_t offset, std::uint32_t frames)
{
    // An early return skips applyTransport and advance as well, so the transport does not move
    // over these frames.
    if (frames == 0 || inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr ||
        outputs[1] == nullptr)
        return;
    applyTransport();
    const auto capacity = scratchFrames();
    for (std::uint32_t done = 0; done < frames;)
    {
        // With frames = 10000 and a capacity of 4096, the pieces are 4096, 4096 and 1808 frames
        // long.
        const auto length = std::min(capacity, frames - done);
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(scratch[ch].data(), inputs[ch] + offset + done, length * sizeof(float));
        const float* in[2] = {scratch[0].data(), scratch[1].data()};
        float* out[2] = {outputs[0] + offset + done, outputs[1] + offset + done};
        engine->compute(static_cast<int>(length), in, out);
        done += length;
    }
    // The transport moves once for the whole span, at the tempo followed after the last report.
    transport.advance(frames, rate, followedTempo());
}
