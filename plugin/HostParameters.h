#pragma once

#include "ControlCollector.h"
#include "ParameterRange.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What every plug-in format shows a host of the engine's controls, from one walk of the control tree:
// one parameter per visible control, in tree order, identified by its control path. Plain C++, so that
// formats written without JUCE (LV2) and the build's file generators describe the same parameters as
// the JUCE formats.
struct HostParameter
{
    std::string path; // "/Mavrisk/1-8T/Trig": the id, the saved state's key, the bridge's key
    std::string
        name; // what hosts list: the label, with its lane in front for a lane's controls ("1/8T Trig")
    std::string symbol; // the path as an identifier ("lane_1_8t_trig"), for formats that need one (LV2 ports)
    std::string group;  // the box the control sits in, as shown ("Global", "Pad", "1/8T")
    ParameterRange range;
    bool isSwitch = false; // a button or check box: 0 or 1
    // For a control declared as a menu, each entry's text and value ("Cut" 0, "Brake" 1), in order.
    struct Choice
    {
        std::string label;
        float value = 0.0f;
    };
    std::vector<Choice> choices;
    float* zone = nullptr; // in the engine the tree was walked from; none in the table below
    // The number a VST3 host knows the parameter by: the hash of its path that every release has used
    // (31 h + c over its characters, 32 bits, the top bit cleared), so saved sessions and automation find it.
    std::uint32_t vst3Id = 0;

    // Steps between its lowest and highest value, for hosts that step through it: 1 for a switch, one
    // fewer than its entries for a menu, 0 for a continuous control.
    int stepCount() const;
    // The value in the parameter's own units as hosts show it: a menu entry's text, "On"/"Off" for a
    // switch, else the number with as many decimals as the step has.
    std::string text(float value) const;
};

// The paths of the controls the shells feed from the host's transport.
namespace ControlPaths
{
inline constexpr std::string_view bpm = "/Mavrisk/Global/BPM";
inline constexpr std::string_view beatPhase = "/Mavrisk/Host/Beat_Phase";
inline constexpr std::string_view playing = "/Mavrisk/Host/Playing";
} // namespace ControlPaths

// Collects the host parameters of a control tree. Controls declared "hidden" are fed by the host's
// transport: they are no parameters and end up in `hidden` instead.
class HostParameterCollector : public ControlCollector
{
public:
    std::vector<HostParameter> parameters;
    std::vector<HostParameter> hidden;

    void declare(float* zone, const char* key, const char* value) override;

private:
    void addControl(const Control& control) override;

    std::set<const float*> hiddenZones;
    std::map<const float*, std::vector<HostParameter::Choice>> menus;
};

// The host parameters in tree order, from a walk of the control tree over zones of its own: what every
// format lists and every tool reads, without making an engine. Built once.
const std::vector<HostParameter>& hostParameters();

// The index of the parameter with that path in hostParameters(), or nothing.
std::optional<std::size_t> hostParameterIndex(std::string_view path);

// The hash of a path as VST3 hosts know it (see HostParameter::vst3Id).
std::uint32_t vst3ParameterId(std::string_view path);

// The entries of a "style" declaration of the form "menu{'Cut':0;'Brake':1}"; none for any other style.
std::vector<HostParameter::Choice> menuChoices(std::string_view style);

// The name hosts show for a control: its label, and for a control in a lane box ("1-8T", named after its
// note interval) the lane in front, written as the page writes it ("1/8T Prob").
std::string hostParameterName(const std::vector<std::string>& boxes, std::string_view label);

// The path after "/Mavrisk/", lower case, every character but a letter or digit made "_", and "lane_"
// in front where it would start with a digit: "/Mavrisk/Global/Stop_Mode" gives "global_stop_mode",
// "/Mavrisk/1-8T/Trig" gives "lane_1_8t_trig".
std::string hostParameterSymbol(std::string_view path);
