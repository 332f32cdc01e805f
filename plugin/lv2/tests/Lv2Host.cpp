/*
 * A small LV2 host for the tests, built on lilv. UridMap hands out URIDs, and Lv2World loads the
 * LV2 specifications together with the plug-in and preset bundles. Lv2Instance instantiates the
 * plug-in, connects every port to buffers of its own, queues time:Position events through an atom
 * forge and runs the instance. Events must be queued with reportPosition() between runs, because
 * run() closes the open sequence, runs the instance and then opens an empty sequence for the next
 * run.
 */
#include "Lv2Host.h"

#include <lv2/time/time.h>

#include <stdexcept>

UridMap::UridMap()
{
    // The handle is this object's address, so the map must stay in place while any instance holds
    // the feature.
    feature.handle = this;
    feature.map = mapUri;
}

LV2_URID UridMap::mapUri(LV2_URID_Map_Handle handle, const char* uri)
{
    auto& ids = static_cast<UridMap*>(handle)->ids;
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    // Ids count up from 1 in the order URIs are first seen, so 0 is never handed out: the first
    // URI gets 1, a second new URI gets 2 and the first again gets 1.
    const auto id = static_cast<LV2_URID>(ids.size() + 1);
    ids.emplace(uri, id);
    return id;
}

Lv2World::Lv2World() : lilvWorld(lilv_world_new())
{
    lilv_world_load_specifications(lilvWorld);
    lilv_world_load_plugin_classes(lilvWorld);
    // Both bundles are loaded into one world, so the presets are found together with the plug-in;
    // lilv expects bundle URIs to end with a slash.
    for (const std::string bundle : {MAVRISK_LV2_BUNDLE "/", MAVRISK_LV2_PRESETS "/"})
    {
        LilvNode* node = lilv_new_file_uri(lilvWorld, nullptr, bundle.c_str());
        lilv_world_load_bundle(lilvWorld, node);
        lilv_node_free(node);
    }
}

Lv2World::~Lv2World()
{
    lilv_world_free(lilvWorld);
}

const LilvPlugin* Lv2World::plugin() const
{
    // Gives null when neither bundle describes this URI.
    LilvNode* id = uri(MAVRISK_LV2_URI);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), id);
    lilv_node_free(id);
    return found;
}

std::unique_ptr<Lv2Instance> Lv2Instance::create(const Lv2World& world, double rate,
                                                 const LV2_Feature* const* features, UridMap& uris,
                                                 bool connectTime)
{
    const LilvPlugin* plugin = world.plugin();
    // Gives nullptr when the plug-in is not found or will not instantiate.
    if (plugin == nullptr)
        return nullptr;
    std::unique_ptr<Lv2Instance> host(new Lv2Instance);
    host->instance = lilv_plugin_instantiate(plugin, rate, features);
    if (host->instance == nullptr)
        return nullptr;
    host->map = &uris;
    // The audio buffers hold maxFrames frames each, so no run may ask for more.
    for (auto& channel : host->in)
        channel.assign(maxFrames, 0.0f);
    for (auto& channel : host->out)
        channel.assign(maxFrames, 0.0f);

    LilvNode* audio = world.uri(LV2_CORE__AudioPort);
    LilvNode* control = world.uri(LV2_CORE__ControlPort);
    LilvNode* input = world.uri(LV2_CORE__InputPort);
    LilvNode* atom = world.uri(LV2_ATOM__AtomPort);
    const auto count = lilv_plugin_get_num_ports(plugin);
    // Controls are indexed by port index, as is portBySymbol, so setControl can find a port's
    // buffer from its symbol.
    host->controls.assign(count, 0.0f);
    int audioIn = 0;
    int audioOut = 0;
    // Audio ports take the in and out channels in port order, and input control ports start at
    // their declared default, or 0 when there is none. Every output control port shares hostTempo,
    // and the atom port gets timeBuffer only when connectTime is set; every other port is
    // connected to null.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        host->portBySymbol[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
        const bool isInput = lilv_port_is_a(plugin, port, input);
        void* buffer = nullptr;
        if (lilv_port_is_a(plugin, port, audio))
            buffer = isInput ? host->in[static_cast<std::size_t>(audioIn++)].data()
                             : host->out[static_cast<std::size_t>(audioOut++)].data();
        else if (lilv_port_is_a(plugin, port, control) && isInput)
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range(plugin, port, &defaultValue, nullptr, nullptr);
            host->controls[i] = defaultValue != nullptr ? lilv_node_as_float(defaultValue) : 0.0f;
            lilv_node_free(defaultValue);
            buffer = &host->controls[i];
        }
        else if (lilv_port_is_a(plugin, port, control))
            buffer = &host->hostTempo;
        else if (lilv_port_is_a(plugin, port, atom) && connectTime)
        {
            buffer = host->timeBuffer.data();
            host->timeConnected = true;
            host->timePort = i;
        }
        lilv_instance_connect_port(host->instance, i, buffer);
    }
    for (LilvNode* node : {audio, control, input, atom})
        lilv_node_free(node);

    // startSequence() opens the first run's empty sequence before the instance is activated.
    lv2_atom_forge_init(&host->forge, uris.map());
    host->startSequence();
    lilv_instance_activate(host->instance);
    return host;
}

Lv2Instance::~Lv2Instance()
{
    // The instance is deactivated before it is freed, matching the activation in create().
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Lv2Instance::reactivate()
{
    // Deactivating and activating again runs the plug-in's activate() once more, as a host does
    // after a stop.
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
}

void Lv2Instance::setControl(const std::string& symbol, float value)
{
    const auto port = portBySymbol.find(symbol);
    if (port == portBySymbol.end())
        throw std::invalid_argument("no port " + symbol);
    // The plug-in reads this buffer at its next run.
    controls[port->second] = value;
}

void Lv2Instance::startSequence()
{
    // Rewinds the forge to the start of timeBuffer and opens a sequence there, which drops
    // anything queued earlier.
    lv2_atom_forge_set_buffer(&forge, timeBuffer.data(), timeBuffer.size());
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
}

// Appends one event at the given frame; the order of frames is not checked here. The fields use
// Float, Double, Long and Int atoms, which covers every type the plug-in reads.
void Lv2Instance::reportPosition(std::int64_t frame, double speed, double bpm, double bar, double barBeat,
                                 bool tempoAsDouble)
{
    auto& uris = *map;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_object(&forge, &object, 0, uris(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, uris(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, static_cast<float>(speed));
    lv2_atom_forge_key(&forge, uris(LV2_TIME__beatsPerMinute));
    if (tempoAsDouble)
        lv2_atom_forge_double(&forge, bpm);
    else
        lv2_atom_forge_float(&forge, static_cast<float>(bpm));
    lv2_atom_forge_key(&forge, uris(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, static_cast<std::int64_t>(bar));
    lv2_atom_forge_key(&forge, uris(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge, static_cast<float>(barBeat));
    lv2_atom_forge_key(&forge, uris(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 4.0f);
    lv2_atom_forge_key(&forge, uris(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 4);
    lv2_atom_forge_pop(&forge, &object);
}

void Lv2Instance::run(std::uint32_t frames)
{
    // Popping the frame closes the sequence, so its size counts every queued event before the
    // plug-in reads it.
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    lilv_instance_run(instance, frames);
    // The next run starts with an empty sequence.
    startSequence();
}

std::vector<std::uint8_t> Lv2Instance::takeQueuedTimeBytes()
{
    // The sequence size leaves out its own header, so the copy takes the header plus the body; the
    // sequence is then reopened, so these events are not delivered again by the next run.
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    const auto* sequence = reinterpret_cast<const LV2_Atom*>(timeBuffer.data());
    std::vector<std::uint8_t> bytes(timeBuffer.begin(),
                                    timeBuffer.begin() +
                                        static_cast<std::ptrdiff_t>(sizeof(LV2_Atom) + sequence->size));
    startSequence();
    return bytes;
}

void Lv2Instance::runWithTimeBytes(std::uint32_t frames, std::vector<std::uint8_t>& bytes)
{
    if (!timeConnected)
        throw std::logic_error("the time port is not connected");
    // The caller's bytes serve as the time port for this one run only, so they must stay valid
    // until the run ends, after which the port is connected to timeBuffer again.
    lilv_instance_connect_port(instance, timePort, bytes.data());
    lilv_instance_run(instance, frames);
    lilv_instance_connect_port(instance, timePort, timeBuffer.data());
}
