#include "MavriskDSP.h"
#include "Meta.h"
#include "UI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Writes every visitor call as one line. A declaration names its zone by the label of the control that
// owns it ("-" for none), resolved after the walk.
class CallRecorder : public UI
{
public:
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (const auto& call : calls)
        {
            if (call.declaredZone == nullptr && call.text.rfind("declare", 0) == 0)
                result.push_back("declare - " + call.text.substr(8));
            else if (call.declaredZone != nullptr)
                result.push_back("declare " + labelOfZone.at(call.declaredZone) + " " + call.text.substr(8));
            else
                result.push_back(call.text);
        }
        return result;
    }

    void openTabBox(const char* l) override { add(std::string("tab ") + l); }
    void openHorizontalBox(const char* l) override { add(std::string("hbox ") + l); }
    void openVerticalBox(const char* l) override { add(std::string("vbox ") + l); }
    void closeBox() override { add("close"); }
    void addButton(const char* l, float* z) override { control("button", l, z); }
    void addCheckButton(const char* l, float* z) override { control("check", l, z); }
    void addVerticalSlider(const char* l, float* z, float i, float lo, float hi, float s) override
    {
        control("vslider", l, z, i, lo, hi, s);
    }
    void addHorizontalSlider(const char* l, float* z, float i, float lo, float hi, float s) override
    {
        control("hslider", l, z, i, lo, hi, s);
    }
    void addNumEntry(const char* l, float* z, float i, float lo, float hi, float s) override
    {
        control("entry", l, z, i, lo, hi, s);
    }
    void addHorizontalBargraph(const char* l, float*, float, float) override
    {
        add(std::string("bargraph ") + l);
    }
    void addVerticalBargraph(const char* l, float*, float, float) override
    {
        add(std::string("bargraph ") + l);
    }
    void addSoundfile(const char* l, const char*, Soundfile**) override
    {
        add(std::string("soundfile ") + l);
    }
    void declare(float* zone, const char* key, const char* value) override
    {
        calls.push_back({std::string("declare ") + key + " '" + value + "'", zone});
    }

private:
    struct Call
    {
        std::string text;
        float* declaredZone = nullptr;
    };

    void add(std::string text) { calls.push_back({std::move(text), nullptr}); }
    void control(const char* kind, const char* label, float* zone)
    {
        labelOfZone[zone] = label;
        add(std::string(kind) + " " + label);
    }
    void control(const char* kind, const char* label, float* zone, float init, float lo, float hi, float step)
    {
        labelOfZone[zone] = label;
        std::ostringstream s;
        s << kind << " " << label << " " << init << " " << lo << " " << hi << " " << step;
        add(s.str());
    }

    std::vector<Call> calls;
    std::map<float*, std::string> labelOfZone;
};
} // namespace

TEST(ControlTree, WalksEveryControlInOrderWithItsDeclarations)
{
    std::vector<std::string> expected = {
        "vbox Mavrisk",
        "declare - 0 ''",
        "hbox Global",
        "declare BPM 0 ''",
        "hslider BPM 120 60 300 0.1",
        "declare Stop 10 ''",
        "button Stop",
        "declare Fade 11 ''",
        "hslider Fade 0.3 0 1 0.01",
        "declare Stop Mode 12 ''",
        "declare Stop Mode style 'menu{'Cut':0;'Brake':1}'",
        "entry Stop Mode 1 0 1 1",
        "declare Quantize 1 ''",
        "check Quantize",
        "declare Reverse Prob 2 ''",
        "hslider Reverse Prob 0 0 1 0.01",
        "declare Mix 3 ''",
        "hslider Mix 1 0 1 0.01",
        "declare Rearrange Prob 4 ''",
        "hslider Rearrange Prob 0 0 1 0.01",
        "declare Granularity 5 ''",
        "declare Granularity style 'menu{'2':0;'4':1;'8':2;'16':3;'32':4}'",
        "entry Granularity 3 0 4 1",
        "declare Slow Prob 6 ''",
        "hslider Slow Prob 0 0 1 0.01",
        "declare Slow Amount 7 ''",
        "hslider Slow Amount 0.885 0 1 0.001",
        "declare Stop Prob 8 ''",
        "hslider Stop Prob 0 0 1 0.01",
        "declare Slow 9 ''",
        "button Slow",
        "close",
        "declare - 10 ''",
        "hbox Pad",
        "declare X 0 ''",
        "hslider X 0.5 0 1 0.001",
        "declare Y 1 ''",
        "hslider Y 0 0 1 0.001",
        "declare Touch 2 ''",
        "button Touch",
        "declare Hold 3 ''",
        "check Hold",
        "close",
        "declare - 11 ''",
        "hbox Host",
        "declare Beat Phase 0 ''",
        "declare Beat Phase hidden '1'",
        "hslider Beat Phase 0 0 12 1e-06",
        "declare Playing 1 ''",
        "declare Playing hidden '1'",
        "check Playing",
        "close",
    };
    const char* lanes[] = {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"};
    for (int i = 0; i < 9; ++i)
    {
        const std::vector<std::string> lane = {"declare - " + std::to_string(i + 1) + " ''",
                                               std::string("hbox ") + lanes[i],
                                               "declare Prob 0 ''",
                                               "hslider Prob 0 0 1 0.01",
                                               "declare Trig 1 ''",
                                               "button Trig",
                                               "close"};
        expected.insert(expected.end(), lane.begin(), lane.end());
    }
    expected.push_back("close");

    auto engine = std::make_unique<MavriskDSP>();
    CallRecorder recorder;
    engine->buildUserInterface(&recorder);
    EXPECT_EQ(recorder.lines(), expected);
}

TEST(ControlTree, DeclaresMetadataInAscendingKeyOrder)
{
    struct Recorder : Meta
    {
        std::vector<std::pair<std::string, std::string>> entries;
        void declare(const char* key, const char* value) override { entries.emplace_back(key, value); }
    } meta;
    auto engine = std::make_unique<MavriskDSP>();
    engine->metadata(&meta);

    ASSERT_FALSE(meta.entries.empty());
    for (size_t i = 1; i < meta.entries.size(); ++i)
        EXPECT_LT(meta.entries[i - 1].first, meta.entries[i].first);

    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"author", "Corvelle"}, {"filename", "Mavrisk"}, {"name", "Mavrisk"}, {"version", MAVRISK_VERSION}};
    for (const auto& entry : fixed)
        EXPECT_NE(std::find(meta.entries.begin(), meta.entries.end(), entry), meta.entries.end())
            << entry.first;
}
