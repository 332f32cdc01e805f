/*
 * Lays the host's parameter list out by index: the host parameters in their order, then Bypass,
 * then a hidden, read-only Host Tempo, so count() is hostCount()+2. It converts between normalised
 * host values, the plain values the engine hears, and display text. It also describes each
 * parameter and its unit: one unit per distinct group, under the root. The id and group tables are
 * built once, on first use.
 */
#include "Vst3Parameters.h"

#include "PluginState.h"
#include "Vst3Strings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace Vst3Parameters
{
namespace
{
using namespace Steinberg::Vst;

const HostParameter& host(std::size_t index)
{
    return hostParameters()[index];
}

// Ids by index, and their order for lookups.
struct Ids
{
    // byIndex answers idAt directly. sorted holds (id, index) pairs so that indexOf can
    // binary-search them.
    std::vector<ParamID> byIndex;
    std::vector<std::pair<ParamID, std::size_t>> sorted;
};

const Ids& ids()
{
    static const Ids table = []
    {
        Ids t;
        for (const auto& parameter : hostParameters())
            t.byIndex.push_back(parameter.vst3Id);
        // Appending these two after the host parameters makes their positions equal bypassIndex()
        // and hostTempoIndex().
        t.byIndex.push_back(bypassId);
        t.byIndex.push_back(hostTempoId);
        for (std::size_t i = 0; i < t.byIndex.size(); ++i)
            t.sorted.emplace_back(t.byIndex[i], i);
        // Pairs sort by id and then by index. With a duplicate id, indexOf would only ever find
        // its lowest index.
        std::sort(t.sorted.begin(), t.sorted.end());
        return t;
    }();
    return table;
}

// The boxes in tree order: a unit each, after the root (unit 0).
const std::vector<std::string>& groups()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> g;
        // Groups keep the order in which they first appear. A group's position plus one becomes
        // its unit id in describe().
        for (const auto& parameter : hostParameters())
            if (std::find(g.begin(), g.end(), parameter.group) == g.end())
                g.push_back(parameter.group);
        return g;
    }();
    return names;
}

bool isSwitchLike(std::size_t index)
{
    // The Host Tempo index fails both tests, because it is not below hostCount().
    return index == bypassIndex() || (index < hostCount() && host(index).isSwitch);
}

double clampUnit(double x)
{
    // NaN becomes 0. Other values are clamped, so 1.3 gives 1.0 and -0.2 gives 0.0.
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

std::string lowerCase(std::string text)
{
    // Only ASCII capitals change, e.g. 'A' (0x41) becomes 'a' (0x61). Every other byte stays as it
    // is.
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    return text;
}
} // namespace

std::size_t hostCount()
{
    return hostParameters().size();
}

std::size_t bypassIndex()
{
    return hostCount();
}

std::size_t hostTempoIndex()
{
    return hostCount() + 1;
}

std::size_t count()
{
    return hostCount() + 2;
}

ParamID idAt(std::size_t index)
{
    return ids().byIndex[index];
}

std::optional<std::size_t> indexOf(ParamID id)
{
    const auto& sorted = ids().sorted;
    // Pairing the id with 0 puts lower_bound on the first entry carrying that id.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(id, std::size_t{0}));
    if (found == sorted.end() || found->first != id)
        return std::nullopt;
    return found->second;
}

float heard(std::size_t index, ParamValue normalised)
{
    // A float, as every release has handed host values on.
    const auto n = static_cast<float>(clampUnit(normalised));
    // Switches split at the midpoint: 0.5 gives 1.0, 0.49 gives 0.0.
    if (isSwitchLike(index))
        return n >= 0.5f ? 1.0f : 0.0f;
    if (index == hostTempoIndex())
        return static_cast<float>(static_cast<double>(n) * hostTempoRange);
    // A parameter set to n holds its range's value for n, and hands the engine the value it holds after
    // being read back normalised: twice through the range, as hosts have always had it.
    const auto& range = host(index).range;
    return range.fromNormalised(range.toNormalised(range.fromNormalised(n)));
}

ParamValue normalisedOf(std::size_t index, double plain)
{
    if (isSwitchLike(index))
        return plain >= 0.5 ? 1.0 : 0.0;
    // This is the inverse of the tempo line in heard(), clamped so a plain value beyond the range
    // still gives 1.0.
    if (index == hostTempoIndex())
        return clampUnit(plain / hostTempoRange);
    return host(index).range.toNormalised(static_cast<float>(plain));
}

ParamValue snapped(std::size_t index, ParamValue normalised)
{
    // Tempo is continuous and only clamped. Everything else goes through heard() and back, so a
    // switch at 0.7 snaps to 1.0 and a stepped range lands on its step.
    if (index == hostTempoIndex())
        return clampUnit(normalised);
    return normalisedOf(index, heard(index, normalised));
}

ParamValue defaultOf(std::size_t index)
{
    // Bypass defaults to 0 (off) and Host Tempo to 120 BPM, normalised.
    if (index >= hostCount())
        return index == hostTempoIndex() ? normalisedOf(index, 120.0) : 0.0;
    return normalisedOf(index, host(index).range.defaultValue);
}

std::string text(std::size_t index, ParamValue normalised)
{
    const float value = heard(index, normalised);
    if (index == bypassIndex())
        return value >= 0.5f ? "On" : "Off";
    if (index == hostTempoIndex())
    {
        char digits[32];
        // Fixed notation with one decimal, so 120 becomes "120.0". The buffer easily holds any
        // value the tempo range gives.
        const auto written =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
        return std::string(digits, written.ptr);
    }
    return host(index).text(value);
}

std::optional<ParamValue> fromText(std::size_t index, const std::string& typed)
{
    // Only leading spaces are stripped. Empty or all-space text gives nothing, and trailing spaces
    // stay part of the word.
    const auto word = lowerCase(typed.substr(
        typed.find_first_not_of(' ') == std::string::npos ? typed.size() : typed.find_first_not_of(' ')));
    if (word.empty())
        return std::nullopt;
    if (isSwitchLike(index))
    {
        for (const char* on : {"on", "yes", "true", "1"})
            if (word == on)
                return 1.0;
        for (const char* off : {"off", "no", "false", "0"})
            if (word == off)
                return 0.0;
        return std::nullopt;
    }
    // Choice labels are matched case-insensitively before any number is tried, so a label spelt as
    // a number maps to its choice.
    if (index < hostCount())
        for (const auto& choice : host(index).choices)
            if (lowerCase(choice.label) == word)
                return normalisedOf(index, choice.value);
    const double number = PluginState::parseNumber(word);
    // A number counts only if the text holds at least one digit and parseNumber returns something
    // other than NaN.
    const bool numeric = word.find_first_of("0123456789") != std::string::npos;
    if (!numeric || std::isnan(number))
        return std::nullopt;
    // Snapping makes typed text land on the value the engine will actually hear.
    return snapped(index, normalisedOf(index, number));
}

void describe(std::size_t index, ParameterInfo& info)
{
    info = {};
    info.id = idAt(index);
    // Bypass and Host Tempo stay in the root unit. Host parameters are moved to their group's unit
    // below.
    info.unitId = kRootUnitId;
    info.defaultNormalizedValue = defaultOf(index);
    if (index == bypassIndex())
    {
        toString128("Bypass", info.title);
        toString128("Bypass", info.shortTitle);
        // A step count of 1 makes Bypass a two-state control.
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        return;
    }
    if (index == hostTempoIndex())
    {
        toString128("Host Tempo", info.title);
        toString128("Tempo", info.shortTitle);
        toString128("BPM", info.units);
        // Host Tempo keeps a step count of 0, so it is continuous, and it is not automatable.
        info.flags = ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden;
        return;
    }
    const auto& parameter = host(index);
    toString128(parameter.name, info.title);
    // The short title is the first eight bytes of the name.
    toString128(parameter.name.substr(0, 8), info.shortTitle);
    if (parameter.path == ControlPaths::bpm)
        toString128("BPM", info.units);
    info.stepCount = parameter.stepCount();
    const auto group = std::find(groups().begin(), groups().end(), parameter.group);
    // The find always succeeds, because groups() is built from these same parameters. Unit 0 is
    // the root, hence the +1.
    info.unitId = static_cast<UnitID>(group - groups().begin()) + 1;
    info.flags = ParameterInfo::kCanAutomate | (parameter.choices.empty() ? 0 : ParameterInfo::kIsList);
}

int unitCount()
{
    // One unit per group plus the root.
    return static_cast<int>(groups().size()) + 1;
}

void describeUnit(int unitIndex, UnitInfo& info)
{
    info = {};
    info.id = unitIndex;
    // The unit's index doubles as its id. Unit 0 is the root with no parent, and every other unit
    // hangs directly under it.
    info.parentUnitId = unitIndex == 0 ? kNoParentUnitId : kRootUnitId;
    info.programListId = kNoProgramListId;
    toString128(unitIndex == 0 ? "Mavrisk" : groups()[static_cast<std::size_t>(unitIndex - 1)], info.name);
}
} // namespace Vst3Parameters
