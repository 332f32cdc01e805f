/*
 * Implements the edit controller's side of the VST3 host conversation: reference counting,
 * interface lookup, parameter and unit descriptions taken from Vst3Parameters, and a vector of
 * normalised values that the host, a restored component state or the editor can change. A change
 * accepted through setParamNormalized or performEdit is snapped, stored, and sent on to the
 * connected component as a message the host creates, except for the host tempo parameter.
 * initialize must run before any message can go out, because it captures the host application.
 * terminate drops the handler, then the component link, then the host. Program lists are not
 * offered, so every program query is refused.
 */
#include "MavriskVst3Controller.h"

#include "MavriskVst3View.h"
#include "Vst3ComponentState.h"
#include "Vst3Parameters.h"
#include "Vst3Streams.h"
#include "Vst3Strings.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Factory entry: the new object already holds the one reference create hands back (the count
// starts at 1). The cast goes through IEditController, so this pointer matches what queryInterface
// returns for FUnknown.
FUnknown* MavriskVst3Controller::create(void*)
{
    return static_cast<IEditController*>(new MavriskVst3Controller());
}

// One slot per parameter, each at its default normalised value, so getParamNormalized has an
// answer before any state arrives.
MavriskVst3Controller::MavriskVst3Controller() : values(Vst3Parameters::count())
{
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = Vst3Parameters::defaultOf(i);
}

MavriskVst3Controller::~MavriskVst3Controller()
{
    // Drops the reference setComponentHandler took, in case terminate never cleared it.
    if (handler != nullptr)
        handler->release();
}

tresult PLUGIN_API MavriskVst3Controller::queryInterface(const TUID wanted, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    // FUnknown and IPluginBase both resolve to the IEditController base, so queries for any of the
    // three yield the same pointer.
    if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(wanted, IPluginBase::iid) ||
        FUnknownPrivate::iidEqual(wanted, IEditController::iid))
        *object = static_cast<IEditController*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, IUnitInfo::iid))
        *object = static_cast<IUnitInfo*>(this);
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

uint32 PLUGIN_API MavriskVst3Controller::addRef()
{
    return ++references;
}

uint32 PLUGIN_API MavriskVst3Controller::release()
{
    // Decrementing and reading happen in one atomic step, so only the call that reaches zero
    // deletes the object, and nothing may touch it after that.
    const uint32 left = --references;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API MavriskVst3Controller::initialize(FUnknown* context)
{
    // Only the first non-null context is used; the reference queryInterface adds here is the one
    // terminate releases.
    if (context != nullptr && host == nullptr)
        context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&host));
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::terminate()
{
    // The order is handler, then component, then host; tellComponent needs both component and
    // host, so no message goes out after this. With nothing connected, disconnect just returns
    // kInvalidArgument.
    setComponentHandler(nullptr);
    disconnect(component);
    if (host != nullptr)
        host->release();
    host = nullptr;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::connect(IConnectionPoint* other)
{
    // One peer at a time: a second connect is refused until disconnect releases the first.
    if (other == nullptr || component != nullptr)
        return kInvalidArgument;
    component = other;
    component->addRef();
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::disconnect(IConnectionPoint* other)
{
    // Only the connected peer can be disconnected; a null or different pointer leaves the link as
    // it is.
    if (other == nullptr || other != component)
        return kInvalidArgument;
    component->release();
    component = nullptr;
    return kResultOk;
}

// Through a message the host makes: the component may run in another process.
void MavriskVst3Controller::tellComponent(std::size_t index)
{
    // The host tempo parameter is never sent: it is an output the processor reports, and the
    // processor's notify refuses it too.
    if (component == nullptr || host == nullptr || index == Vst3Parameters::hostTempoIndex())
        return;
    // IMessage's own IID serves as both class and interface ID when asking the host to create a
    // message.
    TUID messageClass;
    IMessage::iid.toTUID(messageClass);
    IMessage* message = nullptr;
    if (host->createInstance(messageClass, messageClass, reinterpret_cast<void**>(&message)) != kResultOk ||
        message == nullptr)
        return;
    message->setMessageID(Vst3Parameters::valueMessage);
    if (auto* attributes = message->getAttributes())
    {
        // The id travels as an int64 and the value as a double, under the attribute names
        // MavriskVst3Processor::notify reads.
        attributes->setInt("id", static_cast<int64>(Vst3Parameters::idAt(index)));
        attributes->setFloat("value", values[index]);
        component->notify(message);
    }
    // The reference createInstance returned is released whether or not the message was sent.
    message->release();
}

// The component's state, read here as the component reads it: hosts hand it to both.
tresult PLUGIN_API MavriskVst3Controller::setComponentState(IBStream* state)
{
    // If the stream cannot be read whole, or the state reader rejects the bytes, every value stays
    // unchanged and kResultFalse is returned.
    const auto bytes = readWholeStream(state);
    if (!bytes)
        return kResultFalse;
    const auto restored = Vst3ComponentState::read(bytes->data(), bytes->size());
    if (!restored.state)
        return kResultFalse;
    // Only the first hostCount parameters are kept in the state. An empty entry keeps the current
    // value, and the others arrive in plain units and are converted to normalised here.
    for (std::size_t i = 0; i < Vst3Parameters::hostCount(); ++i)
        if (const auto plain = restored.state->values[i])
            values[i] = Vst3Parameters::normalisedOf(i, *plain);
    // Bypass is stored apart as a flag and becomes normalised 1.0 or 0.0.
    if (restored.bypass)
        values[Vst3Parameters::bypassIndex()] = *restored.bypass ? 1.0 : 0.0;
    return kResultOk;
}

// The controller keeps nothing of its own: every value lives in the component's state.
tresult PLUGIN_API MavriskVst3Controller::setState(IBStream*)
{
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::getState(IBStream*)
{
    return kResultOk;
}

int32 PLUGIN_API MavriskVst3Controller::getParameterCount()
{
    return static_cast<int32>(Vst3Parameters::count());
}

tresult PLUGIN_API MavriskVst3Controller::getParameterInfo(int32 index, ParameterInfo& info)
{
    // Negative indices are rejected before the unsigned cast, so the cast never wraps.
    if (index < 0 || static_cast<std::size_t>(index) >= Vst3Parameters::count())
        return kInvalidArgument;
    Vst3Parameters::describe(static_cast<std::size_t>(index), info);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::getParamStringByValue(ParamID id, ParamValue value, String128 text)
{
    const auto index = Vst3Parameters::indexOf(id);
    // Unknown IDs and null buffers are refused. The text can be for any value, not only the
    // current one.
    if (!index || text == nullptr)
        return kInvalidArgument;
    toString128(Vst3Parameters::text(*index, value), text);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::getParamValueByString(ParamID id, TChar* text, ParamValue& value)
{
    const auto index = Vst3Parameters::indexOf(id);
    if (!index || text == nullptr)
        return kInvalidArgument;
    const auto typed = Vst3Parameters::fromText(*index, fromTChars(text));
    // Text that Vst3Parameters cannot parse gives kResultFalse and leaves value untouched.
    if (!typed)
        return kResultFalse;
    value = *typed;
    return kResultOk;
}

// Hosts keep automation and controls in "plain" units; every release has made them the normalised value
// itself, and sessions saved with those releases keep their automation only if that stays so.
ParamValue PLUGIN_API MavriskVst3Controller::normalizedParamToPlain(ParamID, ParamValue value)
{
    // Both directions return their input, so a plain 0.25 is a normalised 0.25 and back.
    return value;
}

ParamValue PLUGIN_API MavriskVst3Controller::plainParamToNormalized(ParamID, ParamValue plain)
{
    return plain;
}

ParamValue PLUGIN_API MavriskVst3Controller::getParamNormalized(ParamID id)
{
    const auto index = Vst3Parameters::indexOf(id);
    // An unknown ID reads as 0.0, because this interface has no way to report an error.
    return index ? values[*index] : 0.0;
}

tresult PLUGIN_API MavriskVst3Controller::setParamNormalized(ParamID id, ParamValue value)
{
    const auto index = Vst3Parameters::indexOf(id);
    // NaN is refused, so it never reaches the stored values or the component. Any other value is
    // snapped before it is stored.
    if (!index || std::isnan(value))
        return kInvalidArgument;
    values[*index] = Vst3Parameters::snapped(*index, value);
    tellComponent(*index);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::setComponentHandler(IComponentHandler* newHandler)
{
    // Passing the current handler again changes nothing, so its reference count is not touched
    // twice.
    if (newHandler == handler)
        return kResultOk;
    // The new handler is referenced before the old one is released. A null argument just drops the
    // current one, as terminate does.
    if (newHandler != nullptr)
        newHandler->addRef();
    if (handler != nullptr)
        handler->release();
    handler = newHandler;
    return kResultOk;
}

// The editor, asked for by its name ("editor"; some hosts ask without one).
IPlugView* PLUGIN_API MavriskVst3Controller::createView(FIDString name)
{
    if (name != nullptr && std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    // The view gets this controller and works through value, beginEdit, performEdit and endEdit.
    return new MavriskVst3View(*this);
}

void MavriskVst3Controller::beginEdit(std::size_t index)
{
    // A user gesture is beginEdit, any number of performEdit calls, then endEdit. Without a
    // handler only the local value and the component learn of it.
    if (handler != nullptr)
        handler->beginEdit(Vst3Parameters::idAt(index));
}

void MavriskVst3Controller::performEdit(std::size_t index, ParamValue normalised)
{
    // The value is snapped first, so the host, the component and getParamNormalized all see the
    // same number.
    values[index] = Vst3Parameters::snapped(index, normalised);
    tellComponent(index);
    if (handler != nullptr)
        handler->performEdit(Vst3Parameters::idAt(index), values[index]);
}

void MavriskVst3Controller::endEdit(std::size_t index)
{
    if (handler != nullptr)
        handler->endEdit(Vst3Parameters::idAt(index));
}

int32 PLUGIN_API MavriskVst3Controller::getUnitCount()
{
    return Vst3Parameters::unitCount();
}

tresult PLUGIN_API MavriskVst3Controller::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    // Unit indices run from 0 to getUnitCount() - 1.
    if (unitIndex < 0 || unitIndex >= Vst3Parameters::unitCount())
        return kInvalidArgument;
    Vst3Parameters::describeUnit(unitIndex, info);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::getProgramListInfo(int32, ProgramListInfo&)
{
    // getProgramListCount is 0, so every program-list query has nothing to answer.
    return kInvalidArgument;
}

tresult PLUGIN_API MavriskVst3Controller::getProgramName(ProgramListID, int32, String128)
{
    return kInvalidArgument;
}

tresult PLUGIN_API MavriskVst3Controller::getProgramInfo(ProgramListID, int32, Vst::CString, String128)
{
    return kInvalidArgument;
}

tresult PLUGIN_API MavriskVst3Controller::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API MavriskVst3Controller::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kInvalidArgument;
}

tresult PLUGIN_API MavriskVst3Controller::selectUnit(UnitID unitId)
{
    // Unit IDs are taken to use the same 0 to unitCount - 1 range as unit indices. Anything else
    // is refused and the selection is kept.
    if (unitId < 0 || unitId >= Vst3Parameters::unitCount())
        return kInvalidArgument;
    selectedUnit = unitId;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId)
{
    // Every bus, in either direction, belongs to the root unit.
    unitId = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3Controller::setUnitProgramData(int32, int32, IBStream*)
{
    // Without program lists there is nowhere for program data to go.
    return kNotImplemented;
}
