/*
 * Checks the parameter list the processor builds from the control tree against a hand-written
 * table, then checks that the non-JUCE description of the same tree agrees with it.
 * `expectedParameters` yields the 35 expected entries in tree order, and the layout tests walk the
 * processor's parameters index by index against that table. The `HostParameters` tests walk the
 * tree again through `HostParameterCollector` and require the same paths, names, defaults and
 * value snapping as the JUCE parameters. Every test makes its own processor or engine under a JUCE
 * initialiser, so no state is shared between tests.
 */
#include "ControlPath.h"
#include "FaustAPVTSBuilder.h"
#include "HostParameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// One row of the expected layout; `min`, `max`, `step` and `defaultValue` are in the control's own
// units, not normalised.
struct Expected
{
    std::string id;
    std::string name;
    bool isSwitch;
    float min, max, step, defaultValue;
};

// Order matters: the tests compare by index, so the 17 global and pad controls come first, then
// each lane's Prob and Trig pair, giving 17 + 9 * 2 = 35.
std::vector<Expected> expectedParameters()
{
    std::vector<Expected> list = {
        {"/Mavrisk/Global/BPM", "BPM", false, 60, 300, 0.1f, 120},
        {"/Mavrisk/Global/Stop", "Stop", true, 0, 1, 1, 0},
        {"/Mavrisk/Global/Fade", "Fade", false, 0, 1, 0.01f, 0.3f},
        {"/Mavrisk/Global/Stop_Mode", "Stop Mode", false, 0, 1, 1, 1},
        {"/Mavrisk/Global/Quantize", "Quantize", true, 0, 1, 1, 0},
        {"/Mavrisk/Global/Reverse_Prob", "Reverse Prob", false, 0, 1, 0.01f, 0},
        {"/Mavrisk/Global/Mix", "Mix", false, 0, 1, 0.01f, 1},
        {"/Mavrisk/Global/Rearrange_Prob", "Rearrange Prob", false, 0, 1, 0.01f, 0},
        {"/Mavrisk/Global/Granularity", "Granularity", false, 0, 4, 1, 3},
        {"/Mavrisk/Global/Slow_Prob", "Slow Prob", false, 0, 1, 0.01f, 0},
        {"/Mavrisk/Global/Slow_Amount", "Slow Amount", false, 0, 1, 0.001f, 0.885f},
        {"/Mavrisk/Global/Stop_Prob", "Stop Prob", false, 0, 1, 0.01f, 0},
        {"/Mavrisk/Global/Slow", "Slow", true, 0, 1, 1, 0},
        {"/Mavrisk/Pad/X", "X", false, 0, 1, 0.001f, 0.5f},
        {"/Mavrisk/Pad/Y", "Y", false, 0, 1, 0.001f, 0},
        {"/Mavrisk/Pad/Touch", "Touch", true, 0, 1, 1, 0},
        {"/Mavrisk/Pad/Hold", "Hold", true, 0, 1, 1, 0},
    };
    // A lane's controls are named with their lane, as the page writes it: hosts list nine of each.
    for (const std::string lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
    {
        // Drops the "1-" and writes "1/" in front, so "1-8T" shows as "1/8T" and "1-32" as "1/32".
        const auto shown = "1/" + lane.substr(2);
        list.push_back({"/Mavrisk/" + lane + "/Prob", shown + " Prob", false, 0, 1, 0.01f, 0});
        list.push_back({"/Mavrisk/" + lane + "/Trig", shown + " Trig", true, 0, 1, 1, 0});
    }
    return list;
}
} // namespace

// Index i of the processor's parameters must match row i of the table, so adding or moving a
// control in the tree means editing the table in the same order.
TEST(ParameterLayout, ThirtyFiveParametersInTreeOrder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    const auto& parameters = processor->getParameters();
    const auto expected = expectedParameters();
    ASSERT_EQ(parameters.size(), 35);
    ASSERT_EQ(expected.size(), 35u);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(e.id);
        EXPECT_EQ(p->getParameterID(), juce::String(e.id));
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100).toStdString(), e.name);
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(p) != nullptr, e.isSwitch);
        EXPECT_EQ(p->isBoolean(), e.isSwitch);
        EXPECT_EQ(p->isDiscrete(), e.isSwitch);
        // Only switches count as discrete; every other control reports JUCE's continuous step
        // count, including Granularity, whose step is 1.
        EXPECT_EQ(p->getNumSteps(), e.isSwitch ? 2 : 0x7fffffff);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ(range.start, e.min);
        EXPECT_EQ(range.end, e.max);
        EXPECT_EQ(range.skew, 1.0f);
        // The step is compared only for non-switch controls.
        if (!e.isSwitch)
        {
            EXPECT_EQ(range.interval, e.step);
        }
        // Compared in plain units and with exact equality, so a default such as 0.885 must come
        // back bit-for-bit from the normalised default.
        EXPECT_EQ(range.convertFrom0to1(p->getDefaultValue()), e.defaultValue);
    }
}

TEST(ParameterLayout, BuilderKeepsHiddenControlsOutOfTheLayout)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = std::make_unique<MavriskDSP>();
    FaustAPVTSBuilder builder;
    engine->buildUserInterface(&builder);

    // The two host-fed controls are collected apart from the automatable ones, Beat_Phase before
    // Playing, so hosts never see them as parameters.
    ASSERT_EQ(builder.hiddenBindings.size(), 2u);
    EXPECT_EQ(builder.hiddenBindings[0].paramId, "/Mavrisk/Host/Beat_Phase");
    EXPECT_EQ(builder.hiddenBindings[1].paramId, "/Mavrisk/Host/Playing");
    EXPECT_EQ(builder.bindings.size(), 35u);
    for (const auto& binding : builder.bindings)
    {
        EXPECT_FALSE(binding.paramId.startsWith("/Mavrisk/Host/"));
        // Each binding carries the engine zone its value is written to.
        EXPECT_NE(binding.zone, nullptr);
    }
}

TEST(ParameterLayout, SnappingFollowsTheStepAndTheRange)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    // Index 8 is Granularity in the table above: range 0 to 4, step 1.
    auto* granularity = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[8]);
    struct Case
    {
        float normalised;
        float value;
    };
    // The normalised value is scaled by 4 and snapped to the nearest step: 0.6 gives 2.4 and then
    // 2, 0.1 gives 0.4 and then 0, 0.13 gives 0.52 and then 1, and 1.0 gives 4.
    for (const auto& c : {Case{0.6f, 2.0f}, Case{0.1f, 0.0f}, Case{0.13f, 1.0f}, Case{1.0f, 4.0f}})
    {
        granularity->setValueNotifyingHost(c.normalised);
        EXPECT_EQ(granularity->convertFrom0to1(granularity->getValue()), c.value) << c.normalised;
    }
}

// Boxes and label are joined with "/", and each of space, "/", "#", "*", ",", "?", brackets,
// braces and parentheses becomes "_". Dots, hyphens, underscores, letter case and non-ASCII bytes
// are kept, and an empty box list gives just "/label".
TEST(ControlPath, CleansLabelsIntoPaths)
{
    struct Case
    {
        std::vector<std::string> boxes;
        std::string label;
        std::string path;
    };
    const Case cases[] = {
        {{"Mavrisk", "Global"}, "Stop Mode", "/Mavrisk/Global/Stop_Mode"},
        {{"Mavrisk", "1-8T"}, "Trig", "/Mavrisk/1-8T/Trig"},
        {{"Mavrisk", "a/b"}, "c/d", "/Mavrisk/a_b/c_d"},
        {{"Top"}, "x#y*z,w?[1]{2}(3)", "/Top/x_y_z_w__1__2__3_"},
        {{"Top"}, "Keep.case-and_Dots", "/Top/Keep.case-and_Dots"},
        {{"Box One"}, "Caf\xc3\xa9", "/Box_One/Caf\xc3\xa9"},
        {{}, "Alone", "/Alone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controlPath(c.boxes, c.label), c.path);
}

// Formats written without JUCE (LV2) describe the same parameters from the same walk of the tree, with
// a symbol for each: the path after "/Mavrisk/", lower case, "_" for every other character, "lane_" in
// front of a digit.
TEST(HostParameters, DescribeTheJuceParametersWithTheirSymbols)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    HostParameterCollector collector;
    std::make_unique<MavriskDSP>()->buildUserInterface(&collector);
    const auto& parameters = processor->getParameters();
    // Both walks must find the same controls in the same order, because the loop below pairs them
    // by index.
    ASSERT_EQ(collector.parameters.size(), static_cast<size_t>(parameters.size()));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& described = collector.parameters[static_cast<size_t>(i)];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        EXPECT_EQ(described.path, p->getParameterID().toStdString());
        EXPECT_EQ(described.name, p->getName(100).toStdString());
        EXPECT_EQ(described.range.defaultValue, p->convertFrom0to1(p->getDefaultValue())) << described.path;
    }
    ASSERT_EQ(collector.hidden.size(), 2u);

    // For example, "/Mavrisk/1-8T/Trig" becomes "1-8T/Trig", then "1_8t_trig", and takes the
    // "lane_" prefix because it starts with a digit.
    const std::pair<const char*, const char*> symbols[] = {{"/Mavrisk/Global/Mix", "global_mix"},
                                                           {"/Mavrisk/Global/Stop_Mode", "global_stop_mode"},
                                                           {"/Mavrisk/Pad/Touch", "pad_touch"},
                                                           {"/Mavrisk/1-8T/Trig", "lane_1_8t_trig"},
                                                           {"/Mavrisk/1-4D/Prob", "lane_1_4d_prob"}};
    for (const auto& [path, symbol] : symbols)
        EXPECT_EQ(hostParameterSymbol(path), symbol);

    const auto& granularity = collector.parameters[8];
    ASSERT_EQ(granularity.path, "/Mavrisk/Global/Granularity");
    // Menu entries come from the control's menu text: five for Granularity, the last labelled "32"
    // with value 4.
    ASSERT_EQ(granularity.choices.size(), 5u);
    EXPECT_EQ(granularity.choices[4].label, "32");
    EXPECT_EQ(granularity.choices[4].value, 4.0f);
    EXPECT_EQ(collector.parameters[3].choices.size(), 2u); // Stop Mode: Cut, Brake
    // An entry without a value leaves the whole list empty rather than yielding a partial menu.
    EXPECT_TRUE(menuChoices("menu{'a':0;'b'}").empty());
}

// A value set through an LV2 control port reaches the engine exactly as the same value set on the JUCE
// parameter: rendering the same settings gives the same bits in every format.
TEST(HostParameters, TakeTheValuesTheJuceParametersTake)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MavriskAudioProcessor>();
    HostParameterCollector collector;
    std::make_unique<MavriskDSP>()->buildUserInterface(&collector);
    // Fixed seed, so a failing value can be reproduced.
    std::mt19937 random(3);
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[i]);
        const auto& range = collector.parameters[static_cast<size_t>(i)].range;
        // Draws up to 20% of the span past each end, so clamping is exercised as well as snapping;
        // for Granularity that is -0.8 to 4.8.
        std::uniform_real_distribution<float> around(range.min - 0.2f * (range.max - range.min),
                                                     range.max + 0.2f * (range.max - range.min));
        // Edge values and the defaults, plus values that fall between steps or lie far outside
        // most ranges.
        std::vector<float> values = {range.min, range.max, range.defaultValue, 0.3f, 0.337f, 0.885f,
                                     2.6f,      16.0f};
        for (int k = 0; k < 2000; ++k)
            values.push_back(around(random));
        for (const float v : values)
        {
            p->setValueNotifyingHost(p->convertTo0to1(v));
            const float held = p->convertFrom0to1(p->getValue());
            // Exact equality: `legalValue` has to clamp and round exactly as JUCE's round trip
            // through the normalised value does, or the formats would render different bits.
            ASSERT_EQ(range.legalValue(v), held) << p->getParameterID() << " set to " << v;
        }
    }
}
