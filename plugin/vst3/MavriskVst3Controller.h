/*
 * Declares the controller that pairs with MavriskVst3Processor over IConnectionPoint. Its
 * constructor and destructor are private, so objects come only from create and end only when
 * release drops the count to zero. It holds one normalised value per parameter, in Vst3Parameters
 * index order. It also holds interface pointers to the host's handler, the host application and
 * the connected component, each carrying a reference the controller took itself, and the selected
 * unit. The editor reads values and reports gestures through the public helper methods.
 */
#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <vector>

// The VST3 edit controller: lists the parameters (Vst3Parameters) in a unit per box of controls, keeps
// their normalised values as the host sets them, reads a component state itself (hosts restore a
// session or preset into both objects), and makes the editor. It never calls the host back from inside
// the host's own calls: after a restored state the host reads the values, and an open editor follows them
// on its next tick.
class MavriskVst3Controller final : public Steinberg::Vst::IEditController,
                                    public Steinberg::Vst::IUnitInfo,
                                    public Steinberg::Vst::IConnectionPoint
{
public:
    // Returns a new controller holding one reference; the context argument is ignored.
    static Steinberg::FUnknown* create(void* context);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    // The count is atomic, so addRef and release may be called from different threads.
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    // Both accept and write nothing, since the controller keeps no state of its own.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 text) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* text,
                                                        Steinberg::Vst::ParamValue& value) override;
    // These two are identity conversions; the .cpp explains why.
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plain) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    // Zero program lists; the program methods that follow all refuse their arguments.
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32,
                                                     Steinberg::Vst::ProgramListInfo&) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::String128) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString, Steinberg::Vst::String128) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID,
                                                       Steinberg::int32) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                      Steinberg::int16, Steinberg::Vst::String128) override;
    // Starts at 0 and changes only through a selectUnit call that passes its range check.
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return selectedUnit; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::int32,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) override;

    // IConnectionPoint: values a host sets here go on to the component (see MavriskVst3Processor::notify).
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    // Messages from the component are not handled; values flow only from controller to component.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage*) override
    {
        return Steinberg::kResultFalse;
    }

    // For the editor: a parameter's normalised value, and a change the user makes, told to the host.
    Steinberg::Vst::ParamValue value(std::size_t index) const { return values[index]; }
    void beginEdit(std::size_t index);
    // normalised is snapped before it is stored, sent to the component and reported to the host.
    void performEdit(std::size_t index, Steinberg::Vst::ParamValue normalised);
    void endEdit(std::size_t index);

private:
    // Private, so only create can make one, and only release can end one.
    MavriskVst3Controller();
    ~MavriskVst3Controller();
    // Sends values[index] to the component; needs both the host and the component connection.
    void tellComponent(std::size_t index);

    // Starts at 1 for the reference create returns.
    std::atomic<Steinberg::uint32> references{1};
    // Sized to Vst3Parameters::count() in the constructor and never resized, so any index below
    // that count is valid.
    std::vector<Steinberg::Vst::ParamValue> values;
    // When set, each of these holds a reference. The handler's is released in setComponentHandler
    // or the destructor, the host's in terminate, the component's in disconnect.
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    Steinberg::Vst::IHostApplication* host = nullptr;
    Steinberg::Vst::IConnectionPoint* component = nullptr;
    // Unit ID the host last selected, returned as is by getSelectedUnit.
    Steinberg::Vst::UnitID selectedUnit = 0;
};
