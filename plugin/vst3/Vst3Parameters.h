#pragma once

#include "HostParameters.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cstddef>
#include <optional>
#include <string>

// The parameters a VST3 host sees: the host parameters in tree order, each under the id every release
// has given it; then Bypass, which the plug-in honours with a crossfade; then the tempo the engine
// follows, a hidden output the processor reports so that the editor can show it. Values travel
// normalised; each index's normalised value maps to the value the engine hears through the same float
// operations in every format, so a setting sounds the same however it arrives.
namespace Vst3Parameters
{
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// The id JUCE's wrapper gave its bypass, which sessions of earlier releases automate.
inline constexpr ParamID bypassId = 0x62797073;    // 'byps'
inline constexpr ParamID hostTempoId = 0x68747070; // 'htpp'
// The controller's message to the component with a value a host set: attributes "id" and "value".
inline constexpr const char* valueMessage = "MavriskValue";

// The reported tempo's range: normalised 0 … 1 covers 0 … 1000 BPM.
inline constexpr double hostTempoRange = 1000.0;

std::size_t hostCount(); // the host parameters
std::size_t bypassIndex();
std::size_t hostTempoIndex();
std::size_t count(); // all of them

ParamID idAt(std::size_t index);
std::optional<std::size_t> indexOf(ParamID id);

// What a parameter holds once a host sets it to `normalised`: switches and lists on their steps, every
// other value on its range's grid, as a normalised value again.
ParamValue snapped(std::size_t index, ParamValue normalised);
// The value, in its own units, the engine hears for a normalised value (bypass: 0 or 1; host tempo: BPM).
float heard(std::size_t index, ParamValue normalised);
ParamValue normalisedOf(std::size_t index, double plain);
ParamValue defaultOf(std::size_t index);

std::string text(std::size_t index, ParamValue normalised);
// A host's typed value: a menu entry's text, "On"/"Off" and the like for switches, else a number in
// the parameter's own units; nothing when it is none of these.
std::optional<ParamValue> fromText(std::size_t index, const std::string& text);

void describe(std::size_t index, Steinberg::Vst::ParameterInfo& info);

// Units: the root, then one per box of controls ("Global", "Pad", a unit per lane), as the LV2's port groups.
int unitCount();
void describeUnit(int unitIndex, Steinberg::Vst::UnitInfo& info);
} // namespace Vst3Parameters
