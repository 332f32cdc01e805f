/*
 * Builds hostile saved states by parsing the processor's own fresh save into a small element tree,
 * applying random edits to a copy of it with Mutator, and serialising the result back to text.
 * parse reads only the PARAM id and value pairs, and Mutator edits the root's direct children, the
 * prolog in front of the root and the wrapping around it. serialise writes every name, attribute
 * and raw piece exactly as stored. The test then restores each document through the fixture and
 * checks every parameter after each one. Mutator's only state is its seeded generator, so a fixed
 * seed replays the same documents in the same order.
 */
#include "StateFixture.h"

#include <cmath>
#include <cstdio>
#include <random>

// Hostile saved states built at the XML level from a real one: elements duplicated, nested, wrapped
// and renamed, comments, CDATA, processing instructions and document types inserted, quotes and
// entities played with, values replaced by odd numbers. Every restore must leave every parameter
// finite and in its range, and the process alive (the cases run in a child process).
//
//   MAVRISK_STATE_FUZZ_CASES=1000000 build/plugin/tests/mavrisk_plugin_tests --gtest_filter='*GrammarFuzz*'
namespace
{
// One attribute exactly as it will be written: nothing is escaped anywhere, so whatever text a
// mutation puts into value reaches the document unchanged.
struct Attribute
{
    std::string name;
    std::string value; // as written between the quotes
    char quote = '"';
};

// An element or, when name is empty, a piece of raw markup that is written out as it stands.
struct Node
{
    std::string name{}; // empty for raw markup
    std::string raw{};  // a comment, CDATA, a processing instruction or text
    std::vector<Attribute> attributes{};
    std::vector<Node> children{};
    // An element is written as <name .../> only while it also has no children; see serialise.
    bool selfClosing = true;
};

// Recurses once per nesting level, so a child wrapped in 2000 levels also costs 2000 frames here.
std::string serialise(const Node& node)
{
    if (node.name.empty())
        return node.raw;
    std::string s = "<" + node.name;
    for (const auto& a : node.attributes)
        s += " " + a.name + "=" + a.quote + a.value + a.quote;
    if (node.selfClosing && node.children.empty())
        return s + "/>";
    s += ">";
    for (const auto& child : node.children)
        s += serialise(child);
    return s + "</" + node.name + ">";
}

// The fresh state as a tree: a root of PARAM elements with an id and a value each.
Node parse(const std::string& text)
{
    // The root is never self-closing, so even with every child removed it serialises as an opening
    // and a closing tag.
    Node root{"Mavrisk", {}, {}, {}, false};
    // Scans for the opening exactly as the processor writes it. Each hit becomes a child holding
    // the id and then the value, and any other markup in the text is ignored.
    for (size_t at = 0; (at = text.find("<PARAM id=\"", at)) != std::string::npos;)
    {
        // 11 is the length of <PARAM id=", so idStart is the first character of the id.
        const auto idStart = at + 11;
        const auto idEnd = text.find('"', idStart);
        // 7 is the length of value=", and the value is taken from the first value= after the id's
        // closing quote.
        const auto valueStart = text.find("value=\"", idEnd) + 7;
        const auto valueEnd = text.find('"', valueStart);
        root.children.push_back({"PARAM",
                                 {},
                                 {{"id", text.substr(idStart, idEnd - idStart)},
                                  {"value", text.substr(valueStart, valueEnd - valueStart)}}});
        at = valueEnd;
    }
    return root;
}

// Each call turns a copy of the parsed fresh tree into one hostile document.
class Mutator
{
public:
    explicit Mutator(unsigned seed) : random(seed) {}

    // root is taken by value, so every call starts from the unmodified tree the caller holds.
    std::string mutate(Node root)
    {
        std::string prolog = pick({"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<?xml?>", " \n\t"});
        // Only the last case 2 edit counts. The wrapping is applied once, after all edits, and
        // zero leaves the root unwrapped.
        int wrappers = 0;
        // Between 1 and 8 edits, each drawn from 12 kinds with equal odds; a later edit can land
        // on top of an earlier one.
        const int edits = 1 + below(8);
        for (int e = 0; e < edits; ++e)
        {
            switch (below(12))
            {
            case 0: // a copy of an element somewhere else
                if (!root.children.empty())
                    insert(root, root.children[at(root)]);
                break;
            case 1: // an element moved inside another
                if (root.children.size() > 1)
                {
                    const auto from = at(root);
                    auto moved = root.children[from];
                    root.children.erase(root.children.begin() + static_cast<long>(from));
                    // The target is picked among the remaining children. If it is raw markup, the
                    // moved element is dropped, so this edit can also delete a parameter.
                    auto& into = root.children[at(root)];
                    if (!into.name.empty())
                    {
                        into.selfClosing = false;
                        into.children.push_back(moved);
                    }
                }
                break;
            case 2: // the document wrapped in elements, sometimes deeper than any state
                wrappers = pick({1, 2, 62, 63, 64, 300});
                break;
            case 3: // an element wrapped in elements
                if (!root.children.empty())
                {
                    auto& child = root.children[at(root)];
                    // The chosen child becomes the innermost of 1 to 2000 nested w elements, so
                    // its PARAM is no longer a direct child of the root.
                    child = wrapped(child, pick({1, 3, 70, 2000}));
                }
                break;
            // Raw markup, some of it unterminated, is inserted as a sibling. It is not escaped, so
            // it can end or open elements in the serialised text.
            case 4:
                insert(root,
                       Node{"", pick({"<!-- </PARAM> <a> -->", "<![CDATA[</Mavrisk><a>]]>", "<?pi <a> </b>?>",
                                      "text &amp; &#60; &lt;a&gt;", "&unknown;", "&<a><a>;", "<!-- unended",
                                      "<![CDATA[ unended", "<? unended", "</PARAM>", "<", "&"})});
                break;
            case 5: // odd numbers
                // Acts only when the randomly chosen child has a value attribute; raw markup and
                // PARAMs that have lost their value are skipped.
                if (auto* a = attribute(root, "value"))
                    a->value = pick({"nan",
                                     "NaN",
                                     "-nan",
                                     "+NAN",
                                     "0x1p3",
                                     "1e-45",
                                     "",
                                     " ",
                                     "inf",
                                     "-inf",
                                     "1e308",
                                     "-1e308",
                                     "1e39",
                                     "-0",
                                     "+.5",
                                     "5.",
                                     "0.5abc",
                                     "&#x31;",
                                     "1&#46;5",
                                     "\t0.3\n",
                                     "99999999999999999999",
                                     "-2147483649",
                                     "4.9e-324",
                                     "nan(123)"});
                break;
            case 6: // quote tricks
                if (auto* a = anyAttribute(root))
                {
                    // The suffix, when added, is markup, an entity, or the quote character that is
                    // not the delimiter.
                    a->quote = a->quote == '"' ? '\'' : '"';
                    if (below(2) == 0)
                        a->value += pick(
                            {"/>", "</PARAM>", ">", "<a>", a->quote == '"' ? "'" : "\"", "&quot;", "&apos;"});
                }
                break;
            case 7: // attributes lost
                if (!root.children.empty())
                {
                    auto& child = root.children[at(root)];
                    // Removes one attribute at random, which may be the id or the value.
                    if (!child.attributes.empty())
                        child.attributes.erase(child.attributes.begin() +
                                               below(static_cast<int>(child.attributes.size())));
                }
                break;
            case 8: // names in other cases, or other names
                // Half the time the root is renamed; otherwise a named child is, and raw markup is
                // left alone.
                if (below(2) == 0)
                    root.name = pick({"MAVRISK", "mavrisk", "Mavrisk", "Other", "Mavrisk:x"});
                else if (!root.children.empty() && !root.children[at(root)].name.empty())
                    root.children[at(root)].name = pick({"param", "PARAM", "P", "PARAM.x"});
                break;
            case 9: // attributes of our own and lookalikes of JUCE's binary ones
                // The new attribute is appended after the existing ones, so a second value or id
                // can follow the real one.
                if (!root.children.empty() && !root.children[at(root)].name.empty())
                    root.children[at(root)].attributes.push_back(
                        {pick({"base64:x", "base64:value", "extra", "value", "id"}),
                         pick({"-1.AAAA", "99999999999.", "3.AAAA", "0.", "/Mavrisk/Global/Mix", "0.5"})});
                break;
            case 10: // ids that name nothing, or the same in another spelling
                if (auto* a = attribute(root, "id"))
                    a->value =
                        pick({"", "/Mavrisk/Global/Nope", "&#47;Mavrisk&#47;Global&#47;Mix",
                              "/mavrisk/global/mix", "/Mavrisk/Global/Mix&#0;", "/Mavrisk/Global/BPM"});
                break;
            default: // a document type, with entities
                // Appended to the prolog, so several document types can pile up in front of the
                // root.
                prolog += pick({"<!DOCTYPE Mavrisk>", "<!DOCTYPE Mavrisk [<!ENTITY e \"<a><a>\">]>",
                                "<!DOCTYPE Mavrisk [<!ENTITY e \"&e;\"> <!-- ] > -->]>",
                                "<!DOCTYPE Mavrisk SYSTEM \"/etc/passwd\">", "<!DOCTYPE [[["});
                break;
            }
        }
        // The wrapper elements enclose the root after all its edits.
        return prolog + serialise(wrapped(root, wrappers));
    }

private:
    // n must be positive; every caller either checks for emptiness first or adds one.
    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    template <typename T> T pick(std::initializer_list<T> options)
    {
        return options.begin()[below(static_cast<int>(options.size()))];
    }
    // A list of string literals resolves to this overload, which returns an owned std::string.
    std::string pick(std::initializer_list<const char*> options) { return pick<const char*>(options); }
    size_t at(const Node& root) { return static_cast<size_t>(below(static_cast<int>(root.children.size()))); }

    void insert(Node& root, Node node)
    {
        // The position ranges over 0 to size, so the node can also go after the last child or into
        // an empty root.
        root.children.insert(root.children.begin() + below(static_cast<int>(root.children.size()) + 1),
                             std::move(node));
    }

    // Each level puts the current tree inside a new, non-self-closing element named w; a level
    // count of zero returns inner unchanged.
    static Node wrapped(Node inner, int levels)
    {
        for (int i = 0; i < levels; ++i)
        {
            Node outer{"w"};
            outer.selfClosing = false;
            outer.children.push_back(std::move(inner));
            inner = std::move(outer);
        }
        return inner;
    }

    // Looks at one randomly chosen child only and returns null if that child lacks the attribute.
    // The pointer is used before the vector changes again.
    Attribute* attribute(Node& root, const std::string& name)
    {
        if (root.children.empty())
            return nullptr;
        for (auto& a : root.children[at(root)].attributes)
            if (a.name == name)
                return &a;
        return nullptr;
    }

    Attribute* anyAttribute(Node& root)
    {
        if (root.children.empty())
            return nullptr;
        auto& attributes = root.children[at(root)].attributes;
        if (attributes.empty())
            return nullptr;
        return &attributes[static_cast<size_t>(below(static_cast<int>(attributes.size())))];
    }

    std::mt19937 random;
};
} // namespace

// The child exits with 0 only if every case stays legal, the final block is finite and at least a
// tenth of the documents were applied.
TEST_F(StateFixture, GrammarFuzzedStatesKeepEveryParameterLegal)
{
    // The threadsafe style runs the body in a freshly executed copy of the test binary rather than
    // a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int count =
        juce::SystemStats::getEnvironmentVariable("MAVRISK_STATE_FUZZ_CASES", "3000").getIntValue();
    // The fresh save, parsed, is the template every document starts from. textOf drops the 8-byte
    // header and the blob's last byte.
    const auto fresh = parse(textOf(save()));
    // 35 PARAM children shows that parse matched the saved format; if the format drifted, parse
    // would find fewer and the fuzzing would cover less.
    ASSERT_EQ(fresh.children.size(), 35u);

    EXPECT_EXIT(
        {
            Mutator mutator(20261213);
            int accepted = 0;
            for (int i = 0; i < count; ++i)
            {
                const auto document = mutator.mutate(fresh);
                set("/Mavrisk/Pad/Y", 0.123f); // a restored document sets it again (or drops it, rarely)
                restore(blobOf(document));
                // A document counts as accepted when Pad/Y no longer holds the marker. For
                // example, a restored fresh state writes its own Pad/Y over 0.123, while a refused
                // document leaves 0.123 in place.
                accepted += value("/Mavrisk/Pad/Y") != 0.123f ? 1 : 0;
                // Checked after every case, so the document printed is the first one that broke a
                // range.
                if (const auto bad = illegalParameter())
                {
                    std::fprintf(stderr, "case %d left %s illegal:\n%s\n", i, bad->toRawUTF8(),
                                 document.c_str());
                    // _Exit ends the child at once with code 1, skipping destructors, and
                    // EXPECT_EXIT in the parent then fails.
                    std::_Exit(1);
                }
                // Every seventh case resets to the defaults, so odd values left by accepted
                // documents don't carry into many later cases.
                if (i % 7 == 0) // now and then from the defaults again
                    restore(blobOf(serialise(fresh)));
            }
            processor->prepareToPlay(48000.0, 256);
            juce::AudioBuffer<float> buffer(2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock(buffer, midi);
            // Most hostile documents are refused; enough must get through to test what restore does.
            if (accepted < count / 10)
                std::fprintf(stderr, "only %d of %d documents were restored\n", accepted, count);
            std::_Exit(std::isfinite(buffer.getMagnitude(0, 256)) && accepted >= count / 10 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
