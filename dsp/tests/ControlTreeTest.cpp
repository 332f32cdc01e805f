/*
 * Checks that the engine's interface walk yields every box and control in a fixed order, with
 * exact paths, kinds, defaults, ranges, steps and kept declarations, and that its metadata comes
 * in strictly ascending key order with four fixed pairs present. TreeRecorder receives the UI
 * callbacks. It keeps a stack of open box labels to build slash-joined paths, and it holds each
 * declare() under its zone until the next control or box with that zone takes it. The first test
 * compares its rows with expectedTree() and then checks for leftover declarations, unbalanced
 * boxes and shared or null zones.
 */
#include "MavriskDSP.h"
#include "Meta.h"
#include "UI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The enumerator order must match the kinds[] names in PrintTo, which indexes that array by the
// enumerator's integer value.
enum class Kind
{
    Box,
    Button,
    Check,
    HorizontalSlider,
    VerticalSlider,
    NumEntry,
    Bargraph,
    Soundfile
};

// One box or control as a host learns it from the walk. Switches have no range of their own (zeros).
// Of the declarations, only those hosts act on are kept: "hidden" (fed by the transport, no host
// parameter) and "style" (a menu's entries); ordering numbers are not, since hosts keep the walk's order.
struct Row
{
    // Every argument after kind defaults to zero, so boxes, buttons and checks are written with
    // just a path and a kind.
    Row(std::string path_, Kind kind_, float init_ = 0.0f, float min_ = 0.0f, float max_ = 0.0f,
        float step_ = 0.0f, std::string declarations_ = {})
        : path(std::move(path_)), kind(kind_), init(init_), min(min_), max(max_), step(step_),
          declarations(std::move(declarations_))
    {
    }

    std::string path;
    Kind kind;
    float init;
    float min;
    float max;
    float step;
    std::string declarations;

    // The defaulted comparison tests every field, floats with exact ==, so a default of 0.885 must
    // match to the last bit.
    bool operator==(const Row&) const = default;
};

// Googletest uses this overload to print a Row when EXPECT_EQ fails, so a failure shows the kind
// name, path, range and step instead of raw bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    static const char* const kinds[] = {"box",     "button", "check",    "hslider",
                                        "vslider", "entry",  "bargraph", "soundfile"};
    *out << kinds[static_cast<int>(row.kind)] << " " << row.path << " " << row.init << " [" << row.min << ", "
         << row.max << "] step " << row.step;
    if (!row.declarations.empty())
        *out << " {" << row.declarations << "}";
}

// True only for a non-empty key made of digits alone: "1" and "12" pass, while "", "1a" and
// "style" do not.
bool isOrderingNumber(const std::string& key)
{
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Turns the walk into rows. A declaration counts only when it comes before the control or box it names,
// which is when the processor's parameter builder reads it; one still pending at the end named nothing.
class TreeRecorder : public UI
{
public:
    std::vector<Row> rows;
    // A set of distinct zone pointers; compared with controls, it shows whether two controls write
    // the same float.
    std::set<const float*> zones;
    int controls = 0;
    bool closedTooOften = false;
    std::vector<std::string> boxes;
    // Declarations still waiting for their control, keyed by zone; box declarations arrive under
    // nullptr, which is also what openBox looks up.
    std::map<const float*, std::string> pending;

    void openTabBox(const char* label) override { openBox(label); }
    void openHorizontalBox(const char* label) override { openBox(label); }
    void openVerticalBox(const char* label) override { openBox(label); }
    // A close with no open box sets a flag instead of popping, because pop_back on an empty vector
    // is undefined.
    void closeBox() override
    {
        if (boxes.empty())
            closedTooOften = true;
        else
            boxes.pop_back();
    }

    void addButton(const char* label, float* zone) override { add({label, Kind::Button}, zone); }
    void addCheckButton(const char* label, float* zone) override { add({label, Kind::Check}, zone); }
    void addVerticalSlider(const char* label, float* zone, float init, float min, float max,
                           float step) override
    {
        add({label, Kind::VerticalSlider, init, min, max, step}, zone);
    }
    void addHorizontalSlider(const char* label, float* zone, float init, float min, float max,
                             float step) override
    {
        add({label, Kind::HorizontalSlider, init, min, max, step}, zone);
    }
    void addNumEntry(const char* label, float* zone, float init, float min, float max, float step) override
    {
        add({label, Kind::NumEntry, init, min, max, step}, zone);
    }
    // Bargraphs take no init or step, so init and step stay 0, and both orientations record the
    // same Kind.
    void addHorizontalBargraph(const char* label, float* zone, float min, float max) override
    {
        add({label, Kind::Bargraph, 0.0f, min, max}, zone);
    }
    void addVerticalBargraph(const char* label, float* zone, float min, float max) override
    {
        add({label, Kind::Bargraph, 0.0f, min, max}, zone);
    }
    // With a null zone, a soundfile takes any pending box declarations and puts nullptr into
    // zones, which the walk test's last check rejects.
    void addSoundfile(const char* label, const char*, Soundfile**) override
    {
        add({label, Kind::Soundfile}, nullptr);
    }

    // Digit-only ordering keys are dropped; the rest are appended as key=value, joined with "; ",
    // so "style" then "hidden" on one zone gives "style=...; hidden=1".
    void declare(float* zone, const char* key, const char* value) override
    {
        if (isOrderingNumber(key))
            return;
        std::string& notes = pending[zone];
        notes += (notes.empty() ? "" : "; ") + std::string(key) + "=" + value;
    }

private:
    // With boxes {"Mavrisk", "Global"} and label "BPM", this returns "/Mavrisk/Global/BPM"; a
    // box's own path includes its label because the label is pushed after.
    std::string path(const std::string& label) const
    {
        std::string joined;
        for (const auto& box : boxes)
            joined += "/" + box;
        return joined + "/" + label;
    }

    // Removes what it returns, so a declaration attaches to at most one row, and anything left
    // over stays for the pending check.
    std::string takeDeclarations(const float* zone)
    {
        const auto found = pending.find(zone);
        if (found == pending.end())
            return {};
        std::string notes = found->second;
        pending.erase(found);
        return notes;
    }

    // The path is built before the label is pushed, so the box's row is "/Mavrisk" and later
    // children nest beneath it.
    void openBox(const char* label)
    {
        rows.push_back({path(label), Kind::Box, 0.0f, 0.0f, 0.0f, 0.0f, takeDeclarations(nullptr)});
        boxes.emplace_back(label);
    }

    // `row.path` comes in as the control's label.
    void add(Row row, const float* zone)
    {
        ++controls;
        zones.insert(zone);
        row.path = path(row.path);
        row.declarations = takeDeclarations(zone);
        rows.push_back(row);
    }
};

// Every box and control in the order of the walk, which is the order in which hosts list the parameters
// made from these paths, ranges, steps and defaults.
std::vector<Row> expectedTree()
{
    constexpr Kind box = Kind::Box;
    constexpr Kind button = Kind::Button;
    constexpr Kind check = Kind::Check;
    constexpr Kind slider = Kind::HorizontalSlider;
    constexpr Kind entry = Kind::NumEntry;
    std::vector<Row> rows = {
        // path, kind, default, min, max, step, declarations
        {"/Mavrisk", box},
        {"/Mavrisk/Global", box},
        {"/Mavrisk/Global/BPM", slider, 120.0f, 60.0f, 300.0f, 0.1f},
        {"/Mavrisk/Global/Stop", button},
        {"/Mavrisk/Global/Fade", slider, 0.3f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Stop Mode", entry, 1.0f, 0.0f, 1.0f, 1.0f, "style=menu{'Cut':0;'Brake':1}"},
        {"/Mavrisk/Global/Quantize", check},
        {"/Mavrisk/Global/Reverse Prob", slider, 0.0f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Mix", slider, 1.0f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Rearrange Prob", slider, 0.0f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Granularity", entry, 3.0f, 0.0f, 4.0f, 1.0f,
         "style=menu{'2':0;'4':1;'8':2;'16':3;'32':4}"},
        {"/Mavrisk/Global/Slow Prob", slider, 0.0f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Slow Amount", slider, 0.885f, 0.0f, 1.0f, 0.001f},
        {"/Mavrisk/Global/Stop Prob", slider, 0.0f, 0.0f, 1.0f, 0.01f},
        {"/Mavrisk/Global/Slow", button},
        {"/Mavrisk/Pad", box},
        {"/Mavrisk/Pad/X", slider, 0.5f, 0.0f, 1.0f, 0.001f},
        {"/Mavrisk/Pad/Y", slider, 0.0f, 0.0f, 1.0f, 0.001f},
        {"/Mavrisk/Pad/Touch", button},
        {"/Mavrisk/Pad/Hold", check},
        {"/Mavrisk/Host", box},
        {"/Mavrisk/Host/Beat Phase", slider, 0.0f, 0.0f, 12.0f, 0.000001f, "hidden=1"},
        {"/Mavrisk/Host/Playing", check, 0.0f, 0.0f, 0.0f, 0.0f, "hidden=1"},
    };
    // Each of the nine lanes adds a box, a Prob slider and a Trig button, in this order. With the
    // 23 rows above, that makes 50 rows: 13 boxes and 37 controls.
    for (const std::string lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
    {
        rows.push_back({"/Mavrisk/" + lane, box});
        rows.push_back({"/Mavrisk/" + lane + "/Prob", slider, 0.0f, 0.0f, 1.0f, 0.01f});
        rows.push_back({"/Mavrisk/" + lane + "/Trig", button});
    }
    return rows;
}
} // namespace

TEST(ControlTree, WalksEveryControlInOrderWithItsDeclarations)
{
    auto engine = std::make_unique<MavriskDSP>();
    TreeRecorder tree;
    engine->buildUserInterface(&tree);

    const std::vector<Row> expected = expectedTree();
    // Only the common prefix is compared, so a missing or extra row neither reads out of range nor
    // hides mismatches in the rows before it; the size is checked next.
    for (size_t i = 0; i < std::min(tree.rows.size(), expected.size()); ++i)
        EXPECT_EQ(tree.rows[i], expected[i]) << "row " << i;
    EXPECT_EQ(tree.rows.size(), expected.size());
    EXPECT_TRUE(tree.pending.empty()) << "a declaration that names no control or box after it";
    EXPECT_TRUE(tree.boxes.empty()) << "a box left open";
    EXPECT_FALSE(tree.closedTooOften) << "a box closed that was never opened";
    // The set holds one entry per distinct zone, so it equals the control count only when no two
    // controls share a zone.
    EXPECT_EQ(static_cast<int>(tree.zones.size()), tree.controls) << "two controls share a zone";
    EXPECT_EQ(tree.zones.count(nullptr), 0u);
}

TEST(ControlTree, DeclaresMetadataInAscendingKeyOrder)
{
    // Records each metadata pair in the order the engine declares it.
    struct Recorder : Meta
    {
        std::vector<std::pair<std::string, std::string>> entries;
        void declare(const char* key, const char* value) override { entries.emplace_back(key, value); }
    } meta;
    auto engine = std::make_unique<MavriskDSP>();
    engine->metadata(&meta);

    // Stops here if nothing was declared, since the ordering loop would pass on an empty list.
    ASSERT_FALSE(meta.entries.empty());
    // A strict less-than also fails on duplicate keys.
    for (size_t i = 1; i < meta.entries.size(); ++i)
        EXPECT_LT(meta.entries[i - 1].first, meta.entries[i].first);

    // These pairs must each appear somewhere among the entries; std::find compares key and value
    // together.
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"author", "Corvelle"}, {"filename", "Mavrisk"}, {"name", "Mavrisk"}, {"version", MAVRISK_VERSION}};
    for (const auto& entry : fixed)
        EXPECT_NE(std::find(meta.entries.begin(), meta.entries.end(), entry), meta.entries.end())
            << entry.first;
}
