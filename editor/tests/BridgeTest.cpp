// The parameter bridge with recording sinks in place of the web view and the trace log.
#include "BridgeScript.h"
#include "PageEvent.h"
#include "ParameterBridge.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>

using mavrisk::ParameterBridge;

namespace
{
// What the bridge sent, in order of arrival: scripts meant for the web view and trace lines;
// clear() empties both between the steps of a test.
struct Recorded
{
    std::vector<juce::String> scripts;
    std::vector<juce::String> traces;
};

class BridgeTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so JUCE is set up before the processor and the
    // bridge that uses it, and is torn down only after them.
    juce::ScopedJuceInitialiser_GUI juce;
    // On the heap, as the layout test keeps the processor off the stack.
    std::unique_ptr<MavriskAudioProcessor> processor = std::make_unique<MavriskAudioProcessor>();
    // Read through the bridge's tempo callback at every call, so a test can move the host tempo
    // between polls.
    float tempo = 120.0f;
    Recorded out;
    // Built after tempo and out, which its callbacks reach through this.
    ParameterBridge bridge{*processor, [this] { return tempo; },
                           [this](const juce::String& s) { out.scripts.push_back(s); },
                           [this](const juce::String& s) { out.traces.push_back(s); }};

    juce::RangedAudioParameter& param(const char* path)
    {
        // Looks the ranged parameter up by its path, such as "/Mavrisk/Global/Mix".
        return ProcessorTestAccess(*processor).parameter(path);
    }

    // An event as the page sends it, read as every editor reads it.
    void fromPage(const std::string& json)
    {
        // Text the reader refuses never reaches the bridge, the same as in an editor.
        if (const auto event = mavrisk::readPageEvent(json))
            bridge.pageEvent(*event);
    }

    static std::string change(const std::string& path, const std::string& value)
    {
        // The value goes in unquoted and unchecked, so a test can hand over malformed numbers such
        // as +1.
        return R"({"eventId":"uiParamChange","payload":{"path":")" + path + R"(","value":)" + value + "}}";
    }

    static std::string gesture(int active)
    {
        // 1 when a pointer goes down on the page, 0 when it is released.
        return R"({"eventId":"uiGesture","payload":{"value":)" + std::to_string(active) + "}}";
    }

    void clear()
    {
        out.scripts.clear();
        out.traces.clear();
    }
};
} // namespace

TEST_F(BridgeTest, FullSyncSendsEveryParameterThenTheHostTempoThenTheSummary)
{
    // A tempo with decimals, to check both its six-decimal script and its four-decimal trace.
    tempo = 97.25f;
    bridge.uiReady();
    // Every parameter but the tempo, the tempo, then the call that lets the page complete its picture.
    ASSERT_EQ(out.scripts.size(), 36u);
    for (size_t i = 0; i + 2 < out.scripts.size(); ++i)
        EXPECT_FALSE(out.scripts[i].contains("/Mavrisk/Global/BPM")) << out.scripts[i];
    EXPECT_EQ(out.scripts[34], "window.setParam(\"/Mavrisk/Global/BPM\", 97.250000);");
    EXPECT_EQ(out.scripts[35], mavrisk::pageSyncedCall);
    EXPECT_NE(std::find(out.scripts.begin(), out.scripts.end(),
                        "window.setParam(\"/Mavrisk/Global/Granularity\", 16.000000);"),
              out.scripts.end());
    EXPECT_NE(std::find(out.scripts.begin(), out.scripts.end(),
                        "window.setParam(\"/Mavrisk/Global/Fade\", 0.300000);"),
              out.scripts.end());
    ASSERT_EQ(out.traces.size(), 36u);
    EXPECT_EQ(out.traces[34], "[DSP->UI] path=/Mavrisk/Global/BPM value=97.2500");
    EXPECT_EQ(out.traces[35], "[UI READY] full state sync sent (35 params + BPM)");

    clear();
    // Straight after a full sync the page holds every value, so a poll has nothing to send.
    bridge.poll();
    EXPECT_TRUE(out.scripts.empty());
    bridge.uiReady(); // a reloaded document: everything again
    EXPECT_EQ(out.scripts.size(), 36u);
}

TEST_F(BridgeTest, NothingReachesThePageBeforeItIsReady)
{
    param("/Mavrisk/Global/Mix").setValueNotifyingHost(0.25f);
    bridge.poll();
    EXPECT_TRUE(out.scripts.empty());
    bridge.uiReady();
    EXPECT_NE(std::find(out.scripts.begin(), out.scripts.end(),
                        "window.setParam(\"/Mavrisk/Global/Mix\", 0.250000);"),
              out.scripts.end());
}

TEST_F(BridgeTest, GranularityFromThePageBecomesTheIndex)
{
    // [page value, index]
    const std::vector<std::pair<double, int>> cases = {{2, 0},  {4, 1},  {8, 2},   {16, 3},   {32, 4},
                                                       {12, 2}, {24, 3}, {40, 4},  {0, 0},    {-7, 0},
                                                       {3, 0},  {6, 1},  {5.5, 1}, {1e300, 4}};
    // In every case listed, a value between two steps lands on the lower one (12 gives index 2,
    // the step for 8), and values below 2 or above 32 clamp to the first or last index.
    for (const auto& [page, index] : cases)
        EXPECT_EQ(ParameterBridge::granularityIndexFor(page), index) << page;

    fromPage(change("/Mavrisk/Global/Granularity", "16"));
    // Index 3 of the five indexes 0 to 4 normalises to 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(param("/Mavrisk/Global/Granularity").getValue(), 0.75f);
    ASSERT_EQ(out.traces.size(), 1u);
    EXPECT_EQ(out.traces[0], "[UI->DSP] path=/Mavrisk/Global/Granularity realValue=3.0000 normalised=0.7500");
    bridge.uiReady();
    clear();
    // The bridge remembers the page's 16, not the index, so the following poll finds nothing to
    // send back.
    fromPage(change("/Mavrisk/Global/Granularity", "16"));
    clear();
    bridge.poll();
    EXPECT_TRUE(out.scripts.empty()) << "the page already holds 16";
}

TEST_F(BridgeTest, ASnappedValueIsSentBackByTheNextPoll)
{
    bridge.uiReady();
    clear();
    // The parameter stores 0.337 as 0.34; that differs from what the page holds, so the next poll
    // sends 0.34 back.
    fromPage(change("/Mavrisk/Global/Reverse_Prob", "0.337"));
    EXPECT_NEAR(param("/Mavrisk/Global/Reverse_Prob")
                    .convertFrom0to1(param("/Mavrisk/Global/Reverse_Prob").getValue()),
                0.34f, 1e-6f);
    out.scripts.clear();
    bridge.poll();
    ASSERT_EQ(out.scripts.size(), 1u);
    EXPECT_EQ(out.scripts[0], "window.setParam(\"/Mavrisk/Global/Reverse_Prob\", 0.340000);");
}

// A host records a page gesture as automation (in its Touch mode) only between the parameter's gesture
// begin and end: a pointer held on the page, dragging a knob or holding a button, is one gesture.
TEST_F(BridgeTest, APointerHeldOnThePageIsOneGestureAndAnyOtherChangeIsOneOfItsOwn)
{
    // Records the order of value and gesture callbacks on one parameter.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        std::vector<std::string> seen;
        void parameterValueChanged(int, float) override { seen.push_back("value"); }
        void parameterGestureChanged(int, bool starting) override
        {
            seen.push_back(starting ? "begin" : "end");
        }
    };
    Gestures mix;
    Gestures trig;
    param("/Mavrisk/Global/Mix").addListener(&mix);
    param("/Mavrisk/1-8/Trig").addListener(&trig);
    fromPage(gesture(1));
    for (const char* v : {"0.2", "0.3", "0.4"})
        fromPage(change("/Mavrisk/Global/Mix", v));
    // A parameter first changed while the pointer is held gets a begin of its own; by the release
    // both gestures have ended.
    fromPage(change("/Mavrisk/1-8/Trig", "1"));
    EXPECT_EQ(mix.seen, (std::vector<std::string>{"begin", "value", "value", "value"}))
        << "held while dragged";
    fromPage(gesture(0));
    EXPECT_EQ(mix.seen.back(), "end");
    EXPECT_EQ(trig.seen, (std::vector<std::string>{"begin", "value", "end"}));

    mix.seen.clear();
    // With no pointer held, a single change is wrapped in its own begin and end.
    fromPage(change("/Mavrisk/Global/Mix", "0.5")); // a wheel turn: no pointer held
    EXPECT_EQ(mix.seen, (std::vector<std::string>{"begin", "value", "end"}));

    // A document that goes (reloaded) while a control is held lets go of it.
    fromPage(gesture(1));
    fromPage(change("/Mavrisk/1-8/Trig", "0"));
    // The reload arrives while the pointer is still held, so the bridge ends the gesture on Trig.
    bridge.uiReady();
    EXPECT_EQ(trig.seen.back(), "end");
    // The listeners are locals, and the processor outlives the test body.
    param("/Mavrisk/Global/Mix").removeListener(&mix);
    param("/Mavrisk/1-8/Trig").removeListener(&trig);
}

TEST_F(BridgeTest, UnknownOrMalformedChangesAreIgnoredWithoutATrace)
{
    const auto before = param("/Mavrisk/Global/Mix").getValue();
    // An unknown path, an empty path, a payload that is not an object, a missing payload, an
    // array, a trailing comma, text after the event, an empty member name and a leading plus sign.
    for (const auto& text :
         {change("/Mavrisk/Host/Beat_Phase", "1"), change("", "1"),
          std::string(R"({"eventId":"uiParamChange","payload":"text"})"),
          std::string(R"({"eventId":"uiParamChange"})"),
          std::string(R"({"eventId":"uiParamChange","payload":[1,2]})"),
          std::string(R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix","value":1},})"),
          std::string(R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix","value":1}} x)"),
          std::string(R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix","":1}})"),
          std::string(R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix","value":+1}})")})
        fromPage(text);
    EXPECT_TRUE(out.traces.empty());
    EXPECT_EQ(param("/Mavrisk/Global/Mix").getValue(), before);

    fromPage(R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/Global/Mix"}})");
    // A payload holding a path but no value is not refused: it sets the parameter to 0.
    EXPECT_EQ(param("/Mavrisk/Global/Mix").getValue(), 0.0f) << "a missing value applies 0";
}

TEST_F(BridgeTest, PollSendsChangesAboveTheThresholdsOnly)
{
    bridge.uiReady();
    clear();
    // 0.0005 above the last sent tempo stays below the threshold; 0.002 above it crosses it.
    tempo = 120.0005f;
    bridge.poll();
    EXPECT_TRUE(out.scripts.empty());
    tempo = 120.002f;
    bridge.poll();
    ASSERT_EQ(out.scripts.size(), 1u);
    // The float 120.002 is 120.00199890…: widened to double and written with six decimals.
    EXPECT_EQ(out.scripts[0], "window.setParam(\"/Mavrisk/Global/BPM\", 120.001999);");

    clear();
    // A move of 4e-7 in the normalised value stays below the threshold; a move to 0.75 crosses it.
    param("/Mavrisk/Pad/X").setValueNotifyingHost(0.5f + 4e-7f);
    bridge.poll();
    EXPECT_TRUE(out.scripts.empty());
    param("/Mavrisk/Pad/X").setValueNotifyingHost(0.75f);
    bridge.poll();
    ASSERT_EQ(out.scripts.size(), 1u);
    EXPECT_EQ(out.scripts[0], "window.setParam(\"/Mavrisk/Pad/X\", 0.750000);");
}

// A decimal comma in the user's locale (C's, and C++'s streams') must never reach the page's script.
TEST(BridgeFormatting, UsesAPointWhateverTheLocale)
{
    // A C++ facet whose decimal point is a comma, for streams that use the global locale.
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // Both the C locale and the global C++ locale are saved, so the test's locales can be put back
    // at the end.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    const std::locale savedGlobal;
    // scripts/setup generates de_DE.UTF-8.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no comma-decimal locale: run scripts/setup";
    std::locale::global(std::locale(std::locale(), new CommaDecimals));
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 0.5);
    // Shows that the comma locale took effect before formatFixed is checked under it.
    EXPECT_STREQ(check, "0,5"); // the locale does change C's formatting

    EXPECT_EQ(ParameterBridge::formatFixed(0.75, 6), "0.750000");
    EXPECT_EQ(ParameterBridge::formatFixed(3.0, 4), "3.0000");
    EXPECT_EQ(ParameterBridge::formatFixed(-0.125, 4), "-0.1250");
    // The float nearest 0.885 is not 0.885 exactly, yet four decimals still give 0.8850.
    EXPECT_EQ(ParameterBridge::formatFixed(0.885f, 4), "0.8850");
    // BridgeCore's formatter must also write a point while the comma locale is in force.
    EXPECT_EQ(mavrisk::BridgeCore::formatFixed(1234.5, 1), "1234.5");
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, saved.c_str());
}
