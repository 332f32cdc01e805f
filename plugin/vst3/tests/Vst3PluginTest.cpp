/*
 * Loads the built module once per test process and makes a Plugin from it to check what its edit
 * controller shows hosts: parameter ids in index order, titles, step counts, flags, unit boxes,
 * and value text both ways. Helpers narrow the controller's UTF-16 strings to plain text and key
 * parameter infos by title. The last test checks that switches and lists snap to steps both in the
 * controller and, through a processed block and the saved state read back with PluginState::read,
 * in the component.
 */
#include "Vst3Host.h"

#include "HostParameters.h"
#include "PluginState.h"

#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Module;
using vst3host::Plugin;

namespace
{
const Module& module()
{
    // The static local loads the module on the first call and keeps it loaded until the program
    // exits, so every test here shares one library and one factory.
    static const Module loaded(MAVRISK_VST3_BUNDLE);
    return loaded;
}

std::string text(const TChar* chars)
{
    std::string out;
    // Stops at the first zero or after 128 units, the length of a String128, so a full buffer
    // without a terminator is still read within bounds; each unit is narrowed by a plain cast, so
    // only ASCII comes through unchanged.
    for (std::size_t i = 0; i < 128 && chars[i] != 0; ++i)
        out += static_cast<char>(chars[i]);
    return out;
}

std::map<std::string, ParameterInfo> infosByTitle(IEditController& controller)
{
    std::map<std::string, ParameterInfo> infos;
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        ParameterInfo info{};
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_EQ(controller.getParameterInfo(i, info), kResultOk);
        // Two parameters with one title would leave only the later in the map.
        infos[text(info.title)] = info;
    }
    return infos;
}

std::string valueText(IEditController& controller, ParamID id, ParamValue value)
{
    // Zeroed so that a failed call still reads as empty text.
    String128 shown{};
    EXPECT_EQ(controller.getParamStringByValue(id, value, shown), kResultOk);
    return text(shown);
}

ParamID idOf(std::string_view path)
{
    return vst3ParameterId(path);
}

// Plain values from the plug-in's own saved state, by path.
std::map<std::string, float> savedValues(const std::string& state)
{
    std::map<std::string, float> values;
    const auto read = PluginState::read(state.data(), state.size());
    // An unreadable state gives an empty map, so any later at() lookup throws and fails the test.
    if (!read)
        return values;
    for (std::size_t i = 0; i < hostParameters().size(); ++i)
        if (read->values[i])
            values[hostParameters()[i].path] = *read->values[i];
    return values;
}
} // namespace

// The number a host knows each parameter by is what every release has used: sessions' automation and
// hosts' parameter maps find them by it.
TEST(Vst3Plugin, GivesEveryParameterTheIdEarlierReleasesGave)
{
    // Entry i is checked against controller index i and hostParameters()[i], so this order is the
    // index order; these cover the first 35 of the 37 parameters.
    const std::pair<const char*, ParamID> earlier[] = {
        {"/Mavrisk/Global/BPM", 152628640u},
        {"/Mavrisk/Global/Stop", 437062753u},
        {"/Mavrisk/Global/Fade", 436656859u},
        {"/Mavrisk/Global/Stop_Mode", 1260383969u},
        {"/Mavrisk/Global/Quantize", 1196958224u},
        {"/Mavrisk/Global/Reverse_Prob", 1704275985u},
        {"/Mavrisk/Global/Mix", 152640029u},
        {"/Mavrisk/Global/Rearrange_Prob", 1193069434u},
        {"/Mavrisk/Global/Granularity", 1946456079u},
        {"/Mavrisk/Global/Slow_Prob", 403299828u},
        {"/Mavrisk/Global/Slow_Amount", 590044983u},
        {"/Mavrisk/Global/Stop_Prob", 1260476563u},
        {"/Mavrisk/Global/Slow", 437055072u},
        {"/Mavrisk/Pad/X", 1959497071u},
        {"/Mavrisk/Pad/Y", 1959497072u},
        {"/Mavrisk/Pad/Touch", 1616189622u},
        {"/Mavrisk/Pad/Hold", 328872040u},
        {"/Mavrisk/1-32/Prob", 893662652u},
        {"/Mavrisk/1-32/Trig", 893781635u},
        {"/Mavrisk/1-16/Prob", 1380655542u},
        {"/Mavrisk/1-16/Trig", 1380774525u},
        {"/Mavrisk/1-8T/Prob", 2009604895u},
        {"/Mavrisk/1-8T/Trig", 2009723878u},
        {"/Mavrisk/1-8/Prob", 1971334005u},
        {"/Mavrisk/1-8/Trig", 1971452988u},
        {"/Mavrisk/1-4T/Prob", 607073819u},
        {"/Mavrisk/1-4T/Trig", 607192802u},
        {"/Mavrisk/1-4/Prob", 1856817401u},
        {"/Mavrisk/1-4/Trig", 1856936384u},
        {"/Mavrisk/1-4D/Prob", 149007403u},
        {"/Mavrisk/1-4D/Trig", 149126386u},
        {"/Mavrisk/1-2/Prob", 1799559099u},
        {"/Mavrisk/1-2/Trig", 1799678082u},
        {"/Mavrisk/1-1/Prob", 1770929948u},
        {"/Mavrisk/1-1/Trig", 1771048931u},
    };
    Plugin plugin(module());
    ASSERT_EQ(plugin.controller->getParameterCount(), 37);
    for (std::size_t i = 0; i < std::size(earlier); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(plugin.controller->getParameterInfo(static_cast<int32>(i), info), kResultOk);
        EXPECT_EQ(info.id, earlier[i].second) << earlier[i].first;
        EXPECT_EQ(hostParameters()[i].path, earlier[i].first);
    }
    ParameterInfo bypass{};
    // Index 35 is Bypass; index 36 is not checked here.
    ASSERT_EQ(plugin.controller->getParameterInfo(35, bypass), kResultOk);
    EXPECT_EQ(bypass.id, 1652125811u);
    EXPECT_EQ(text(bypass.title), "Bypass");
    // Exact flags: automatable and bypass, nothing else.
    EXPECT_EQ(bypass.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
}

TEST(Vst3Plugin, ShowsNamesStepsLabelsAndUnitsAsHostsListThem)
{
    Plugin plugin(module());
    auto& controller = *plugin.controller;
    const auto infos = infosByTitle(controller);

    struct Case
    {
        const char* title;
        int32 steps;
        int32 flags;
        const char* units;
        const char* unit; // the box it sits in
    };
    const int32 automatable = ParameterInfo::kCanAutomate;
    const int32 list = ParameterInfo::kCanAutomate | ParameterInfo::kIsList;
    const Case cases[] = {
        {"BPM", 0, automatable, "BPM", "Global"},
        {"Granularity", 4, list, "", "Global"},
        {"Stop Mode", 1, list, "", "Global"},
        {"Quantize", 1, automatable, "", "Global"},
        {"Fade", 0, automatable, "", "Global"},
        {"X", 0, automatable, "", "Pad"},
        {"Hold", 1, automatable, "", "Pad"},
        {"1/8T Prob", 0, automatable, "", "1/8T"},
        {"1/1 Trig", 1, automatable, "", "1/1"},
        {"Host Tempo", 0, ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden, "BPM", "Mavrisk"},
    };
    // FUnknownPtr queries the controller for IUnitInfo and holds null when it is not implemented.
    auto* units = FUnknownPtr<IUnitInfo>(&controller).getInterface();
    ASSERT_NE(units, nullptr);
    std::map<UnitID, std::string> unitNames;
    for (int32 u = 0; u < units->getUnitCount(); ++u)
    {
        UnitInfo unit{};
        ASSERT_EQ(units->getUnitInfo(u, unit), kResultOk);
        unitNames[unit.id] = text(unit.name);
        // Unit 0 is the root with no parent and every other unit hangs directly under it.
        EXPECT_EQ(unit.parentUnitId, u == 0 ? kNoParentUnitId : kRootUnitId);
    }
    EXPECT_EQ(units->getUnitCount(), 12); // the root, Global, Pad and the nine lanes
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(infos.contains(c.title));
        const auto& info = infos.at(c.title);
        EXPECT_EQ(info.stepCount, c.steps);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(text(info.units), c.units);
        // operator[] gives empty text for an unknown unit id, so a parameter in a missing unit
        // fails here rather than throwing.
        EXPECT_EQ(unitNames[info.unitId], c.unit);
    }

    // Lists read as their entries, switches as On and Off, numbers with the step's decimals.
    const auto granularity = infos.at("Granularity").id;
    // Granularity has 4 steps, so five entries a quarter apart: 0.0 is "2", 0.75 is step 3 and
    // reads "16", 1.0 is "32".
    EXPECT_EQ(valueText(controller, granularity, 0.75), "16");
    EXPECT_EQ(valueText(controller, granularity, 0.0), "2");
    EXPECT_EQ(valueText(controller, granularity, 1.0), "32");
    EXPECT_EQ(valueText(controller, infos.at("Stop Mode").id, 1.0), "Brake");
    EXPECT_EQ(valueText(controller, infos.at("Stop Mode").id, 0.0), "Cut");
    EXPECT_EQ(valueText(controller, infos.at("Quantize").id, 1.0), "On");
    // From 0.25 reading 120 and 0.5 parsing from 180, BPM moves 240 per unit from 60: 60 + 0.25 ×
    // 240 = 120.
    EXPECT_EQ(valueText(controller, infos.at("BPM").id, 0.25), "120.0");
    // Fade, with no units and no steps, reads with two decimals.
    EXPECT_EQ(valueText(controller, infos.at("Fade").id, 0.3), "0.30");

    // And typed back.
    const std::pair<const char*, std::pair<ParamID, ParamValue>> typed[] = {
        {"Brake", {infos.at("Stop Mode").id, 1.0}},
        {"cut", {infos.at("Stop Mode").id, 0.0}},
        {"8", {granularity, 0.5}},
        {"off", {infos.at("Quantize").id, 0.0}},
        {"180", {infos.at("BPM").id, 0.5}},
    };
    // The lowercase "cut" and "off" entries expect text to parse regardless of case.
    for (const auto& [input, expected] : typed)
    {
        // Zeroed so the copied ASCII stays terminated; every input is far shorter than 128.
        TChar chars[128]{};
        for (std::size_t i = 0; input[i] != 0; ++i)
            chars[i] = static_cast<TChar>(input[i]);
        // Outside 0..1, so a call that leaves the value untouched cannot pass the next check.
        ParamValue value = -1.0;
        EXPECT_EQ(controller.getParamValueByString(expected.first, chars, value), kResultOk) << input;
        EXPECT_DOUBLE_EQ(value, expected.second) << input;
    }
}

TEST(Vst3Plugin, SwitchesAndListsNeverHoldAnInBetweenValue)
{
    Plugin plugin(module());
    auto& controller = *plugin.controller;
    const auto infos = infosByTitle(controller);
    // Switches split at one half, with 0.5 going up; lists go to the nearest step, so
    // Granularity's 0.6 is 2.4 quarters and becomes 0.5.
    const std::tuple<const char*, ParamValue, ParamValue> cases[] = {
        {"Quantize", 0.48, 0.0},   {"Quantize", 0.5, 1.0},   {"Bypass", 0.7, 1.0},
        {"Granularity", 0.6, 0.5}, {"Stop Mode", 0.49, 0.0}, {"1/4 Trig", 0.51, 1.0},
    };
    for (const auto& [title, set, held] : cases)
    {
        const auto id = infos.at(title).id;
        ASSERT_EQ(controller.setParamNormalized(id, set), kResultOk);
        // Exact comparison, since snapped values are exact step fractions.
        EXPECT_EQ(controller.getParamNormalized(id), held) << title << " set to " << set;
    }

    // The component holds them the same way: what it saves is on the steps.
    plugin.activate();
    vst3host::ParameterChanges changes;
    changes.queue(idOf("/Mavrisk/Global/Quantize")).points = {{0, 0.48}};
    changes.queue(idOf("/Mavrisk/Global/Granularity")).points = {{0, 0.6}};
    std::vector<float> left(64), right(64);
    // A null context: the block runs with no host transport.
    ASSERT_EQ(plugin.process(left, right, 0, 64, &changes, nullptr), kResultOk);
    const auto saved = savedValues(plugin.componentState());
    EXPECT_EQ(saved.at("/Mavrisk/Global/Quantize"), 0.0f);
    // The component saves Granularity as the step index, 2, not as the entry text "8" that 0.5
    // shows.
    EXPECT_EQ(saved.at("/Mavrisk/Global/Granularity"), 2.0f);
}
