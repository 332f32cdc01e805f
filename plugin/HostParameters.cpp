/*
 * Turns one walk of the control tree into host parameter descriptions. declare records, per zone,
 * whether it is hidden and which menu its style gives. addControl builds each control's path,
 * name, symbol, group, range and VST3 id, and attaches any menu recorded for that zone. Because
 * addControl reads those maps, a declaration only counts if it reaches the collector before its
 * control is added. hostParameters runs such a walk once over zones of its own and caches the
 * visible parameters, and hostParameterIndex searches that cache by path.
 */
#include "HostParameters.h"

#include "ControlPath.h"
#include "ControlTree.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
bool startsWithDigit(std::string_view text)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// A lane box is named after its note interval, "1-8T"; the page and hosts write it "1/8T".
std::string shownBoxName(std::string_view box)
{
    // Only a name starting with a digit is treated as a lane box, so its dashes become slashes;
    // any other box name comes back unchanged.
    std::string shown(box);
    if (startsWithDigit(shown))
        for (char& c : shown)
            if (c == '-')
                c = '/';
    return shown;
}
} // namespace

// Declarations with a null zone are ignored. A later "style" for the same zone replaces the
// earlier menu, and a style that is not a menu stores an empty list.
void HostParameterCollector::declare(float* zone, const char* key, const char* value)
{
    if (zone != nullptr && std::strcmp(key, "hidden") == 0)
        hiddenZones.insert(zone);
    else if (zone != nullptr && std::strcmp(key, "style") == 0)
        menus[zone] = menuChoices(value);
}

void HostParameterCollector::addControl(const Control& control)
{
    HostParameter parameter;
    parameter.path = controlPath(boxes, control.label);
    parameter.name = hostParameterName(boxes, control.label);
    parameter.symbol = hostParameterSymbol(parameter.path);
    // The group is only the innermost box, shown with a lane's dashes as slashes; a control
    // outside every box gets an empty group.
    parameter.group = boxes.empty() ? std::string() : shownBoxName(boxes.back());
    parameter.range = {control.min, control.max, control.step, control.init};
    parameter.isSwitch = control.isSwitch;
    parameter.zone = control.zone;
    parameter.vst3Id = vst3ParameterId(parameter.path);
    // A hidden control keeps its menu too but goes to hidden instead of parameters.
    if (const auto menu = menus.find(control.zone); menu != menus.end())
        parameter.choices = menu->second;
    (hiddenZones.contains(control.zone) ? hidden : parameters).push_back(std::move(parameter));
}

std::string hostParameterName(const std::vector<std::string>& boxes, std::string_view label)
{
    // Boxes ending in "1-8T" with label "Trig" give "1/8T Trig"; boxes ending in "Global" give
    // just the label.
    if (!boxes.empty() && startsWithDigit(boxes.back()))
        return shownBoxName(boxes.back()) + " " + std::string(label);
    return std::string(label);
}

std::string hostParameterSymbol(std::string_view path)
{
    constexpr std::string_view top = "/Mavrisk/";
    // Only a leading "/Mavrisk/" is dropped; any other path keeps its first slash, which then
    // becomes an underscore.
    if (path.starts_with(top))
        path.remove_prefix(top.size());
    std::string symbol;
    for (const char c : path)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // OR with 0x20 lowercases an ASCII letter. Every other character, including '/', '-' and
        // '_', becomes '_'.
        symbol += letter ? static_cast<char>(c | 0x20) : (digit ? c : '_');
    }
    return startsWithDigit(symbol) ? "lane_" + symbol : symbol;
}

std::vector<HostParameter::Choice> menuChoices(std::string_view style)
{
    constexpr std::string_view open = "menu{";
    // The whole text must be wrapped in "menu{...}", otherwise there are no choices.
    if (!style.starts_with(open) || !style.ends_with("}"))
        return {};
    // Strips "menu{" and the closing brace, leaving the entries separated by ';'.
    style = style.substr(open.size(), style.size() - open.size() - 1);
    std::vector<HostParameter::Choice> choices;
    while (!style.empty())
    {
        const auto end = style.find(';');
        const auto entry = style.substr(0, end);
        // rfind takes the last colon, so a label may contain colons. The checks then require the
        // label to sit between quotes directly before it. Any malformed entry rejects the whole
        // menu, not just that entry.
        const auto colon = entry.rfind(':');
        if (colon == std::string_view::npos || colon < 2 || entry.front() != '\'' || entry[colon - 1] != '\'')
            return {};
        // For "'Cut':0" the colon is at 5, so substr(1, 3) gives "Cut".
        HostParameter::Choice choice{std::string(entry.substr(1, colon - 2)), 0.0f};
        const auto number = entry.substr(colon + 1);
        // The value must begin with a number that from_chars can read, otherwise the menu is
        // rejected.
        if (std::from_chars(number.data(), number.data() + number.size(), choice.value).ec != std::errc())
            return {};
        choices.push_back(std::move(choice));
        // The last entry has no ';' after it, which ends the loop; a trailing ';' leaves an empty
        // rest and ends it too.
        style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
    }
    return choices;
}

int HostParameter::stepCount() const
{
    if (isSwitch)
        return 1;
    return choices.empty() ? 0 : static_cast<int>(choices.size()) - 1;
}

std::string HostParameter::text(float value) const
{
    if (isSwitch)
        return value >= 0.5f ? "On" : "Off";
    // Exact float equality picks a label, so only a value that lands exactly on an entry's value
    // shows its text.
    for (const auto& choice : choices)
        if (choice.value == value)
            return choice.label;
    int decimals = 0;
    // Counts the multiplications by ten needed to bring the step up to about 1, capped at 6. A
    // step of 0.01 gives 2, 0.5 gives 1, and 0 or 1 gives 0. The 0.999 bound lets a product just
    // under 1 stop the count.
    for (float step = range.step; step > 0.0f && step < 0.999f && decimals < 6; step *= 10.0f)
        ++decimals;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

const std::vector<HostParameter>& hostParameters()
{
    // The static local runs the lambda on the first call only; C++ makes that initialisation
    // thread-safe.
    static const std::vector<HostParameter> table = []
    {
        // Zones owned by the lambda are enough here, since addControl reads the range and
        // declarations rather than live values. Hidden parameters are dropped along with the
        // collector.
        ControlZones zones{};
        HostParameterCollector collector;
        describeControls(collector, zones);
        for (auto& parameter : collector.parameters)
            parameter.zone = nullptr; // the walk's own zones, gone with it
        return std::move(collector.parameters);
    }();
    return table;
}

std::optional<std::size_t> hostParameterIndex(std::string_view path)
{
    const auto& table = hostParameters();
    // A linear scan comparing exact paths; the first match wins.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].path == path)
            return i;
    return std::nullopt;
}

std::uint32_t vst3ParameterId(std::string_view path)
{
    // Starting from 0, each byte folds in as 31 * hash + byte with unsigned 32-bit wraparound:
    // "ab" gives 31 * 97 + 98 = 3105.
    std::uint32_t hash = 0;
    for (const char c : path) // paths are ASCII, so each byte is a character
        hash = 31 * hash + static_cast<unsigned char>(c);
    return hash & 0x7fffffffu;
}
