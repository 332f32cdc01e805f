/*
 * Checks the processor's save and restore through StateFixture: the exact bytes of a fresh save, a
 * lossless round trip, and the rules restore applies to partial, duplicate, out-of-range and
 * unknown entries. It also checks that malformed wrappers and documents are refused. Documents
 * that could overflow the stack or end the process are restored inside EXPECT_EXIT children, so a
 * crash fails one test instead of stopping the runner. The randomised tests use fixed seeds, and
 * the last test restores and saves while another thread runs processBlock. Most tests set a few
 * parameters first, so an unchanged value shows that a document was refused or an entry skipped.
 */
#include "StateFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

TEST_F(StateFixture, FreshInstanceSavesTheGoldenBlob)
{
    const auto blob = save();
    juce::MemoryBlock golden;
    ASSERT_TRUE(juce::File(MAVRISK_GOLDEN_DIR "/fresh-state.bin").loadFileAsData(golden));
    // On a mismatch the new blob is written to the artefact directory, where it can be inspected
    // or copied over the golden file.
    if (blob != golden)
    {
        juce::File(MAVRISK_ARTEFACT_DIR).createDirectory();
        juce::File(MAVRISK_ARTEFACT_DIR "/fresh-state.bin").replaceWithData(blob.getData(), blob.getSize());
    }
    // Comparing the text first gives a readable diff; the byte comparison after it also covers the
    // header and the final byte.
    ASSERT_EQ(textOf(blob), textOf(golden));
    EXPECT_EQ(blob, golden);

    const auto text = textOf(blob);
    // rfind from position 0 returning 0 means the text starts with this declaration and then this
    // first parameter.
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Mavrisk><PARAM id=\"/Mavrisk/1-1/Prob\"", 0),
        0u);
    // Values are floats written at double precision, so 0.3f appears with its float rounding.
    EXPECT_NE(text.find("<PARAM id=\"/Mavrisk/Global/Fade\" value=\"0.300000011920929\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("<PARAM id=\"/Mavrisk/Global/Slow_Amount\" value=\"0.8849999904632568\"/>"),
              std::string::npos);
}

TEST_F(StateFixture, RestoresEveryParameterAsSaved)
{
    // Fixed seed, so every run draws the same normalised values.
    juce::Random random(2);
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost(random.nextFloat());
    const auto saved = allValues();
    const auto blob = save();

    // A second set of random values, so the restore must change every parameter back.
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost(random.nextFloat());
    restore(blob);
    EXPECT_EQ(allValues(), saved);
    // Byte equality also shows that parameter order and number formatting are stable across a
    // restore.
    EXPECT_EQ(save(), blob); // and saving again gives the same bytes
}

TEST_F(StateFixture, RestoreRules)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // Each case restores one document into a fresh processor, then checks some values and some
    // fragments of the next save.
    struct Case
    {
        const char* name;
        std::string document;
        // Parameter id and expected value in the parameter's own units, not normalised.
        std::vector<std::pair<const char*, float>> values;
        std::vector<std::string> nextSaveContains;
    };
    const Case cases[] = {
        {"root tag in capitals",
         head + "<MAVRISK><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.25\"/></MAVRISK>",
         {{"/Mavrisk/Global/Mix", 0.25f}},
         {"<MAVRISK>", "</MAVRISK>"}},
        {"no value resets to the default",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/Global/Fade\"/></Mavrisk>",
         {{"/Mavrisk/Global/Fade", 0.3f}},
         {}},
        {"clamped and snapped",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/Global/BPM\" value=\"500\"/>"
                "<PARAM id=\"/Mavrisk/Global/Granularity\" value=\"2.6\"/></Mavrisk>",
         {{"/Mavrisk/Global/BPM", 300.0f}, {"/Mavrisk/Global/Granularity", 3.0f}},
         {}},
        {"missing parameters keep their values, appended in id order",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.5\"/></Mavrisk>",
         {{"/Mavrisk/Global/Mix", 0.5f}, {"/Mavrisk/Global/BPM", 150.0f}},
         {"<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.5\"/><PARAM id=\"/Mavrisk/1-1/Prob\" "
          "value=\"0.0\"/>",
          "<PARAM id=\"/Mavrisk/Global/BPM\" value=\"150.0\"/><PARAM id=\"/Mavrisk/Global/Fade\""}},
        {"a held trigger restores held",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/1-8/Trig\" value=\"1.0\"/></Mavrisk>",
         {{"/Mavrisk/1-8/Trig", 1.0f}},
         {"<PARAM id=\"/Mavrisk/1-8/Trig\" value=\"1.0\"/>"}},
        {"unknown nodes survive",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/Future/Knob\" value=\"7\" extra=\"x\"/><NOTE "
                "text=\"hi\"/></Mavrisk>",
         {},
         {"<PARAM id=\"/Mavrisk/Future/Knob\" value=\"7\" extra=\"x\"/><NOTE text=\"hi\"/>"}},
        {"a later node wins",
         head + "<Mavrisk><PARAM id=\"/Mavrisk/Pad/X\" value=\"0.1\"/><PARAM id=\"/Mavrisk/Pad/X\" "
                "value=\"0.9\"/></Mavrisk>",
         {{"/Mavrisk/Pad/X", 0.9f}},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor per case, so no values or kept unknown nodes leak in from earlier cases.
        // access is rebuilt because its pointer and zone map belong to the old processor.
        processor = std::make_unique<MavriskAudioProcessor>();
        access = ProcessorTestAccess{*processor};
        set("/Mavrisk/Global/BPM", 150.0f);
        // BPM was set to 150 just before this, so a document without BPM must leave 150, as the
        // appended-in-id-order case expects.
        restore(blobOf(c.document));
        for (const auto& [path, expected] : c.values)
            EXPECT_FLOAT_EQ(value(path), expected) << path;
        const auto text = textOf(save());
        for (const auto& fragment : c.nextSaveContains)
            EXPECT_NE(text.find(fragment), std::string::npos) << fragment << " in " << text;
    }
}

TEST_F(StateFixture, APartialDocumentLosesNothingAcrossASaveAndRestore)
{
    set("/Mavrisk/Global/BPM", 150.0f);
    save(); // the tree now holds 150 too
    // This document has no XML declaration and names only Mix.
    restore(blobOf("<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.5\"/></Mavrisk>"));
    // This save must still carry BPM at 150, although the restored document left it out.
    const auto second = save();
    set("/Mavrisk/Global/BPM", 90.0f);
    // Restoring the second save over BPM 90 gives 150 back only if the partial restore lost
    // nothing.
    restore(second);
    EXPECT_FLOAT_EQ(value("/Mavrisk/Global/BPM"), 150.0f);
    EXPECT_FLOAT_EQ(value("/Mavrisk/Global/Mix"), 0.5f);
}

TEST_F(StateFixture, MalformedInputChangesNothing)
{
    set("/Mavrisk/Global/Mix", 0.4f);
    set("/Mavrisk/Pad/Y", 0.7f);
    // Every case must leave exactly these values. The cases run one after another, each on the
    // state the previous one left.
    const auto before = allValues();
    const std::string valid = "<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"1\"/></Mavrisk>";

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    // Cuts of 0 to 8 bytes, none longer than the 8-byte header that textOf skips, so no document
    // text survives.
    for (int size = 0; size <= 8; ++size)
        cases.emplace_back("size " + std::to_string(size),
                           juce::MemoryBlock(blobOf(valid).getData(), static_cast<size_t>(size)));
    auto wrongMagic = blobOf(valid);
    // Only the first byte changes; the length field and the text are still as written.
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    cases.emplace_back("wrong magic", wrongMagic);
    cases.emplace_back("length 0", blobOf(valid, 0));
    cases.emplace_back("negative length", blobOf(valid, -5));
    // The text is cut mid-element, and its length field of 5000 points past the end of the data.
    cases.emplace_back("length beyond the data, text cut short", blobOf(valid.substr(0, 30), 5000));
    cases.emplace_back("not XML", blobOf("this is not xml at all"));
    cases.emplace_back("another root",
                       blobOf("<Other><PARAM id=\"/Mavrisk/Global/Mix\" value=\"1\"/></Other>"));
    // The zero byte sits inside the id.
    const std::string withZero =
        "<Mavrisk><PARAM id=\"/Mavrisk/Gl" + std::string(1, '\0') + "obal/Mix\" value=\"1\"/></Mavrisk>";
    cases.emplace_back("zero byte inside", blobOf(withZero));
    cases.emplace_back(
        "invalid UTF-8",
        blobOf("<Mavrisk\xff\xfe><PARAM id=\"/Mavrisk/Global/Mix\" value=\"1\"/></Mavrisk\xc0>"));
    // 300000 opening brackets with no names; the next case nests 200000 real elements.
    cases.emplace_back("deep nesting", blobOf("<Mavrisk>" + std::string(300000, '<') + "</Mavrisk>"));
    std::string nested = "<Mavrisk>";
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    cases.emplace_back("deeply nested elements", blobOf(nested));

    for (const auto& [name, blob] : cases)
    {
        restore(blob);
        EXPECT_EQ(allValues(), before) << name;
    }
    // A null pointer with a non-zero size must also change nothing.
    processor->setStateInformation(nullptr, 100);
    EXPECT_EQ(allValues(), before);
}

// JUCE's XML parser recurses once per nesting level. Documents deeper than any state, disguised so that
// counting tags naively misses their depth, are restored on a small stack in a child process: a
// regression crashes the child and fails the test instead of killing the test runner.
TEST_F(StateFixture, DisguisedDeepDocumentsChangeNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set("/Mavrisk/Global/Mix", 0.4f);
    set("/Mavrisk/Pad/Y", 0.7f);
    const auto before = allValues();

    const int n = 200000;
    const auto deep = repeated("<a>", n);
    struct Case
    {
        const char* name;
        std::string document;
    };
    // In the first case, for example, each <a x="/>"> still opens an element although its text
    // holds />, so the real depth is n.
    const Case cases[] = {
        {"a quoted attribute holding />", "<Mavrisk>" + repeated("<a x=\"/>\">", n)},
        {"a single-quoted attribute holding />", "<Mavrisk>" + repeated("<a x='/>'>", n)},
        {"closing tags in a comment", "<Mavrisk><!--" + repeated("</x>", n) + "-->" + deep},
        {"closing tags in CDATA", "<Mavrisk><![CDATA[" + repeated("</x>", n) + "]]>" + deep},
        {"a processing instruction holding <", "<Mavrisk><?pi " + repeated("</x><", n) + "?>" + deep},
        {"closing tags in a DOCTYPE's internal subset",
         "<!DOCTYPE Mavrisk [<!ENTITY e \"" + repeated("</x>", n) + "\">]><Mavrisk>" + deep},
        {"an entity that expands into nested elements",
         "<!DOCTYPE Mavrisk [<!ENTITY e \"" + deep + "\">]><Mavrisk>&e;</Mavrisk>"},
        {"entity-like text holding elements", "<Mavrisk>&" + deep + ";</Mavrisk>"},
        {"closing tags before the openings", "<Mavrisk>" + repeated("</x>", n) + deep},
        {"mixed", "<?xml version=\"1.0\"?><!-- </a> --><Mavrisk>" +
                      repeated("<a x='/>' y=\"</a>\"><!--</a>--><![CDATA[</a>]]><?p </a>?>", n)},
    };
    for (const auto& c : cases)
    {
        // One child per case, so a crash is reported with the name of the document that caused it.
        // allValues is read only after the small-stack thread has been joined.
        EXPECT_EXIT(
            {
                onSmallStack([&] { restore(blobOf(c.document)); });
                std::_Exit(allValues() == before ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST_F(StateFixture, NotANumberLeavesThatParameterAsItWas)
{
    // A fresh state with every value="0.0" written as value="nan": those parameters keep what they
    // had, everything else in the document applies, and the next save holds no NaN.
    const juce::String fresh = textOf(save());
    set("/Mavrisk/1-8/Prob", 0.25f);
    set("/Mavrisk/Global/Stop", 1.0f);
    set("/Mavrisk/Global/BPM", 150.0f);
    // Fresh values written as 0.0 become nan. BPM's fresh entry still applies and resets the 150
    // set above to 120.
    restore(blobOf(fresh.replace("value=\"0.0\"", "value=\"nan\"").toStdString()));
    EXPECT_FLOAT_EQ(value("/Mavrisk/1-8/Prob"), 0.25f);
    EXPECT_FLOAT_EQ(value("/Mavrisk/Global/Stop"), 1.0f);
    EXPECT_FLOAT_EQ(value("/Mavrisk/Global/BPM"), 120.0f);
    // No parameter is NaN or out of range, in either its normalised or its raw form.
    EXPECT_EQ(illegalParameter(), std::nullopt);
    EXPECT_EQ(juce::String(textOf(save())).indexOfIgnoreCase("nan"), -1);

    // Each spelling shares a document with Mix=0.75. Mix is set to 1.0 at the end of every pass,
    // so 0.75 must be applied afresh each time.
    for (const char* spelling : {"nan", "NaN", "-nan", " NAN", "+nan"})
    {
        SCOPED_TRACE(spelling);
        restore(blobOf("<Mavrisk><PARAM id=\"/Mavrisk/1-8/Prob\" value=\"" + std::string(spelling) +
                       "\"/><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.75\"/></Mavrisk>"));
        EXPECT_FLOAT_EQ(value("/Mavrisk/1-8/Prob"), 0.25f);
        EXPECT_FLOAT_EQ(value("/Mavrisk/Global/Mix"), 0.75f);
        EXPECT_EQ(illegalParameter(), std::nullopt);
        const auto saved = textOf(save());
        EXPECT_EQ(juce::String(saved).indexOfIgnoreCase("nan"), -1) << saved;
        // The kept value 0.25 is what the next save writes for Prob.
        EXPECT_NE(saved.find("<PARAM id=\"/Mavrisk/1-8/Prob\" value=\"0.25\"/>"), std::string::npos) << saved;
        set("/Mavrisk/Global/Mix", 1.0f);
    }
}

// JUCE decodes an attribute named "base64:..." at the size its text announces; a negative one asks for
// all memory and throws out of the host's call. Such an attribute is kept as the text it is.
TEST_F(StateFixture, Base64LookalikeAttributesStayText)
{
    // The body runs in a child, so an exception or abort during restore fails only this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string document = "<Mavrisk><PARAM id=\"/Mavrisk/Global/Mix\" value=\"0.25\" "
                                 "base64:x=\"-1.AAAA\" base64:y=\"99999999999.\"/></Mavrisk>";
    EXPECT_EXIT(
        {
            restore(blobOf(document));
            const auto saved = textOf(save());
            std::_Exit(value("/Mavrisk/Global/Mix") == 0.25f &&
                               saved.find("base64:x=\"-1.AAAA\" base64:y=\"99999999999.\"") !=
                                   std::string::npos
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFixture, FuzzedBlobsNeverCrashOrLeaveARange)
{
    // MAVRISK_STATE_FUZZ_CASES=100000 for a long run.
    const int count =
        juce::SystemStats::getEnvironmentVariable("MAVRISK_STATE_FUZZ_CASES", "3000").getIntValue();
    // Fixed seed, so a run with the same count replays the same blobs.
    std::mt19937 random(1234);
    const auto seed = save();
    const std::vector<std::string> fragments = {
        "<PARAM id=\"/Mavrisk/Global/BPM\" value=\"1e39\"/>",
        "<PARAM id=\"/Mavrisk/Global/Mix\" value=\"nan\"/>",
        "<PARAM id=\"/Mavrisk/Global/Fade\" value=\"-inf\"/>",
        "<PARAM id=\"/Mavrisk/Pad/X\" value=\"0x7f\"/>",
        "<PARAM id=\"/Mavrisk/Global/Granularity\" value=\"-99999999999\"/>",
        "<PARAM/>",
        "<PARAM id=\"\"/>",
        "<!-- c -->",
        "<![CDATA[<<>>]]>",
        "&amp;&#0;&#xffffff;",
        "<a><b><c>",
        "</Mavrisk>",
        "<Mavrisk>",
        std::string(1000, '<'),
        "\xf0\x9f\x8e\x9b",
        "\xff\xc0\x80"};

    for (int i = 0; i < count; ++i)
    {
        // Each case starts again from the fresh save's text, so damage to the text does not
        // accumulate across cases.
        std::string text = textOf(seed);
        const int edits = 1 + static_cast<int>(random() % 6);
        // Stops early if truncation or erasing empties the text, since positions are taken modulo
        // its size.
        for (int e = 0; e < edits && !text.empty(); ++e)
        {
            const size_t at = random() % text.size();
            switch (random() % 5)
            {
            case 0:
                // Flips one random bit of one byte.
                text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                text.resize(at);
                break;
            case 2:
                text.insert(at, fragments[random() % fragments.size()]);
                break;
            case 3:
                // Erases up to 63 characters; erase clamps at the end of the string.
                text.erase(at, random() % 64);
                break;
            default:
                // Copies up to 199 characters from a random position to the edit position; substr
                // clamps the length at the end.
                text.insert(at, text.substr(random() % text.size(), random() % 200));
                break;
            }
        }
        auto blob = blobOf(text);
        // One case in eight also overwrites one of the first nine bytes, which cover the header
        // and the first text byte.
        if (random() % 8 == 0) // damage the wrapper too
            static_cast<char*>(blob.getData())[random() % 9] = static_cast<char>(random());
        // Restores accumulate: each case applies on top of whatever the earlier ones left.
        restore(blob);
    }
    for (auto* p : processor->getParameters())
    {
        const float v = p->getValue();
        // NaN fails both comparisons, so a NaN value is caught here as well.
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << p->getName(100);
    }
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // One block rendered after all the restores must give finite output.
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(std::isfinite(buffer.getMagnitude(0, 256)));
}

TEST_F(StateFixture, SaveAndRestoreRunBesideTheAudioThread)
{
    processor->prepareToPlay(48000.0, 64);
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    // Renders 64-sample blocks in a loop, as a host's audio thread would, until running is
    // cleared.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            while (running)
            {
                buffer.clear();
                processor->processBlock(buffer, midi);
                ++blocks;
            }
        });

    set("/Mavrisk/Global/Mix", 0.25f);
    const auto a = save();
    set("/Mavrisk/Global/Mix", 0.75f);
    const auto b = save();
    // Alternates between the two saves 300 times. Each save made straight after a restore must
    // give back the restored bytes while blocks are being rendered.
    for (int i = 0; i < 300; ++i)
    {
        restore(i % 2 == 0 ? a : b);
        const auto again = save();
        EXPECT_EQ(again, i % 2 == 0 ? a : b);
    }
    // The audio thread must have rendered at least 100 blocks before it is stopped.
    while (blocks < 100)
        std::this_thread::yield();
    running = false;
    audio.join();
    // The last pass, i = 299, is odd and restores b, so Mix ends at 0.75.
    EXPECT_FLOAT_EQ(value("/Mavrisk/Global/Mix"), 0.75f);
}
