/*
 * An in-process VST3 host for the tests. Module loads a bundle's Linux shared object and its
 * factory. Plugin creates the component and the controller from that factory, initialises both
 * with one HostApplication, connects them, sets up stereo 32-bit processing and gives the
 * controller the component's starting state. MemoryStream carries states, ParameterChanges and
 * ValueQueue carry parameter points into and out of process, Message and Attributes carry messages
 * between the two halves, and ComponentHandler records the edits the controller reports. A Module
 * must outlive each Plugin made from it, and activate must run before process.
 */
#include "Vst3Host.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3host
{
namespace
{
// Hands out self for FUnknown and for the one interface without counting a reference; any other id
// gets null and kNoInterface.
template <class Interface> tresult answer(Interface* self, const TUID wanted, void** object)
{
    if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) || FUnknownPrivate::iidEqual(wanted, Interface::iid))
    {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID wanted, void** object)
{
    return answer<IBStream>(this, wanted, object);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A negative size reads nothing. A position past the end, which seek can leave, reads 0 bytes
    // and still returns kResultOk, so a reader sees the end only as a zero count.
    const auto count = static_cast<std::size_t>(std::max(numBytes, 0));
    const auto available = position < bytes.size() ? std::min(count, bytes.size() - position) : 0;
    std::memcpy(buffer, bytes.data() + position, available);
    position += available;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(available);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    const auto count = static_cast<std::size_t>(std::max(numBytes, 0));
    // Writing beyond the end grows the buffer; a gap left by seeking past the end is filled with
    // zero bytes.
    if (bytes.size() < position + count)
        bytes.resize(position + count);
    std::memcpy(bytes.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end. A target before the start is refused
    // and leaves the position unchanged, while a target past the end is kept.
    const auto base = mode == kIBSeekSet ? 0
                                         : (mode == kIBSeekCur ? static_cast<int64>(position)
                                                               : static_cast<int64>(bytes.size()));
    if (base + pos < 0)
        return kResultFalse;
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr)
        *result = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos != nullptr)
        *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::queryInterface(const TUID wanted, void** object)
{
    return answer<IParamValueQueue>(this, wanted, object);
}

tresult PLUGIN_API ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= points.size())
        return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Points are kept in arrival order, not sorted by offset, and the new point is always the
    // last.
    points.emplace_back(sampleOffset, value);
    index = static_cast<int32>(points.size()) - 1;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID wanted, void** object)
{
    return answer<IParameterChanges>(this, wanted, object);
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= queues.size())
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // An id already present gets its existing queue back, so each id has one queue; the index is
    // that queue's place in queues.
    auto& q = queue(id);
    index = static_cast<int32>(&q - queues.data());
    return &q;
}

ValueQueue& ParameterChanges::queue(ParamID id)
{
    for (auto& q : queues)
        if (q.id == id)
            return q;
    // emplace_back can move every queue, so pointers handed out earlier stay valid only while
    // queues has spare capacity; the constructor's reserve gives the output changes that capacity.
    return queues.emplace_back(id);
}

namespace
{
// A message and its attributes, counted: the plug-in releases what it asks the host to make.
class Attributes final : public IAttributeList
{
public:
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        return answer<IAttributeList>(this, wanted, object);
    }
    // The counts are fixed because the list lives inside its Message and is destroyed with it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API setInt(AttrID id, int64 value) override
    {
        ints[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override
    {
        const auto found = ints.find(id);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat(AttrID id, double value) override
    {
        floats[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API getFloat(AttrID id, double& value) override
    {
        const auto found = floats.find(id);
        if (found == floats.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    // Only integer and float attributes are kept; strings and binary data are refused with
    // kNotImplemented.
    tresult PLUGIN_API setString(AttrID, const TChar*) override { return kNotImplemented; }
    tresult PLUGIN_API getString(AttrID, TChar*, uint32) override { return kNotImplemented; }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kNotImplemented; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kNotImplemented; }

private:
    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
};

class Message final : public IMessage
{
public:
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        return answer<IMessage>(this, wanted, object);
    }
    // references starts at 1 for the caller of createInstance, and the release that brings it to 0
    // deletes the message.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id becomes the empty string.
    void PLUGIN_API setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
    IAttributeList* PLUGIN_API getAttributes() override { return &attributes; }

private:
    uint32 references = 1;
    std::string id;
    Attributes attributes;
};
} // namespace

tresult PLUGIN_API HostApplication::queryInterface(const TUID wanted, void** object)
{
    return answer<IHostApplication>(this, wanted, object);
}

tresult PLUGIN_API HostApplication::getName(String128 name)
{
    // sizeof text includes the terminating zero, so the copied name is zero-terminated.
    const char text[] = "Mavrisk test host";
    for (std::size_t i = 0; i < sizeof text; ++i)
        name[i] = static_cast<TChar>(text[i]);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID wanted, void** object)
{
    // Only messages can be created, and only as IMessage; every other class or interface gets null
    // and kResultFalse.
    if (FUnknownPrivate::iidEqual(cid, IMessage::iid) && FUnknownPrivate::iidEqual(wanted, IMessage::iid))
    {
        *object = static_cast<IMessage*>(new Message());
        return kResultOk;
    }
    *object = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID wanted, void** object)
{
    return answer<IComponentHandler>(this, wanted, object);
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    // Each call becomes one line of text for the tests to compare; performEdit(5, 0.5), for
    // example, records "perform 5 0.500000".
    calls.push_back("begin " + std::to_string(id));
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue value)
{
    calls.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    calls.push_back("end " + std::to_string(id));
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    calls.push_back("restart " + std::to_string(flags));
    return kResultOk;
}

Module::Module(const std::string& bundle)
{
    // Only a bundle's x86_64 Linux binary is loaded, under a fixed file name.
    const auto binary = bundle + "/Contents/x86_64-linux/Mavrisk.so";
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than at
    // its first call.
    library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error("cannot load " + binary + ": " + dlerror());
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
    // ModuleEntry receives the library handle and must return true before the factory is
    // requested.
    if (entry == nullptr || getFactory == nullptr || !entry(library))
        throw std::runtime_error("no VST3 entry points in " + binary);
    pluginFactory = getFactory();
}

Module::~Module()
{
    using Exit = bool (*)();
    // ModuleExit runs if the library exports it, before the library is unloaded.
    if (auto exit = reinterpret_cast<Exit>(dlsym(library, "ModuleExit")))
        exit();
    dlclose(library);
}

void* Module::create(int classIndex, const TUID iid) const
{
    PClassInfo info;
    // Classes are taken by their place in the factory's list; a missing class, or one that cannot
    // be created, throws.
    if (pluginFactory->getClassInfo(classIndex, &info) != kResultOk)
        throw std::runtime_error("no class " + std::to_string(classIndex));
    void* object = nullptr;
    if (pluginFactory->createInstance(info.cid, iid, &object) != kResultOk || object == nullptr)
        throw std::runtime_error("cannot create class " + std::to_string(classIndex));
    return object;
}

Plugin::Plugin(const Module& module, double sampleRate, int maxBlock) : rate(sampleRate), blockSize(maxBlock)
{
    // Class 0 must be the component and class 1 the controller.
    component = static_cast<IComponent*>(module.create(0, IComponent::iid));
    controller = static_cast<IEditController*>(module.create(1, IEditController::iid));
    component->initialize(&application);
    controller->initialize(&application);
    // The handler is set before the halves are connected, so edits the controller reports from
    // then on are recorded.
    controller->setComponentHandler(&handler);
    connectBoth(true);
    // This query counts a reference, which the destructor releases.
    if (component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != kResultOk)
        throw std::runtime_error("the component processes no audio");
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // One stereo input bus and one stereo output bus, processed in real time with 32-bit samples,
    // up to maxBlock frames a call.
    processor->setBusArrangements(&stereo, 1, &stereo, 1);
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    processor->setupProcessing(setup);
    component->activateBus(kAudio, kInput, 0, true);
    component->activateBus(kAudio, kOutput, 0, true);
    // Whatever the component starts with, the controller is told, as hosts do on loading.
    restoreState(componentState());
    // Room is set aside for 64 queues, and for 64 points in the queue of each read-only parameter,
    // so the processor's outputs can be added without reallocating until those counts are passed.
    outputChanges.queues.reserve(64);
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if ((info.flags & ParameterInfo::kIsReadOnly) != 0)
            outputChanges.queue(info.id).points.reserve(64);
    }
}

void Plugin::connectBoth(bool connected)
{
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    // Each query counts a reference, which is released at the end; the two directions are always
    // joined or parted together.
    component->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
    controller->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint));
    if (componentPoint == nullptr || controllerPoint == nullptr)
        throw std::runtime_error("component and controller cannot be connected");
    if (connected)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    else
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    componentPoint->release();
    controllerPoint->release();
}

Plugin::~Plugin()
{
    // Teardown reverses setup: the halves are parted, processing stops and the component is
    // deactivated before either half is terminated and released.
    connectBoth(false);
    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    controller->setComponentHandler(nullptr);
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}

void Plugin::activate()
{
    // The component is made active before processing starts.
    component->setActive(true);
    processor->setProcessing(true);
}

tresult Plugin::process(std::vector<float>& left, std::vector<float>& right, std::size_t start, int frames,
                        ParameterChanges* changes, ProcessContext* context)
{
    // start is a frame offset into both vectors, which must hold at least start + frames samples.
    float* channels[2] = {left.data() + start, right.data() + start};
    AudioBusBuffers in;
    in.numChannels = 2;
    in.channelBuffers32 = channels;
    // Input and output share the same channel pointers, so the processed audio replaces the input
    // in left and right.
    AudioBusBuffers out = in; // in place, as many hosts do
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    // Nothing here empties outputChanges, so the points that successive calls report collect in
    // it.
    data.outputParameterChanges = &outputChanges;
    data.processContext = context;
    return processor->process(data);
}

std::string Plugin::componentState()
{
    MemoryStream stream;
    // The bytes are returned whatever getState answers.
    component->getState(&stream);
    return stream.bytes;
}

bool Plugin::restoreState(const std::string& state)
{
    // Each half reads its own copy from the start. Both halves are told even if the component
    // refuses, and the result is true only when both accept.
    MemoryStream forComponent(state);
    MemoryStream forController(state);
    const bool component_ok = component->setState(&forComponent) == kResultOk;
    const bool controller_ok = controller->setComponentState(&forController) == kResultOk;
    return component_ok && controller_ok;
}
} // namespace vst3host
