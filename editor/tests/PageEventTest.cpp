// The page's events as every editor reads them: the cases that matter one by one, the same reading as JUCE's
// JSON reader (an independent reading, and the one the JUCE editor used before) for any event a page can
// send, and hostile texts read in a child process so that a crash fails the test.
#include "PageEvent.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using mavrisk::readPageEvent;

namespace
{
struct Read
{
    std::string eventId;
    std::string path;
    double value;
};

// What JUCE's JSON reader makes of the same text, with a "uiParamChange" payload read as the JUCE editor
// once read it from the parsed object.
std::optional<Read> readByJuce(const std::string& text)
{
    juce::var parsed;
    if (juce::JSON::parse(juce::String::fromUTF8(text.c_str()), parsed).failed())
        return std::nullopt;
    const auto* message = parsed.getDynamicObject();
    if (message == nullptr || !message->getProperty("eventId").isString())
        return std::nullopt;
    const auto* payload = message->getProperty("payload").getDynamicObject();
    const auto path = payload != nullptr && payload->getProperty("path").isString()
                          ? payload->getProperty("path").toString().toStdString()
                          : std::string();
    const double value = payload != nullptr ? static_cast<double>(payload->getProperty("value")) : 0.0;
    return Read{message->getProperty("eventId").toString().toStdString(), path, value};
}

// Random JSON of the shapes a page's messages take, with the odd values a broken page could send. JUCE's
// reader mangles three kinds of text that JSON allows (surrogate pairs, integers beyond 64 bits, numbers
// below the smallest normal double); `exotic` adds them, for the tests that do not compare with it.
class EventGrammar
{
public:
    EventGrammar(unsigned seed, bool exotic) : random(seed), withExotic(exotic) {}

    std::string event()
    {
        std::string text = "{";
        const int members = pick(4);
        for (int i = 0; i < members; ++i)
        {
            if (i > 0)
                text += ",";
            switch (pick(5))
            {
            case 0:
            case 1:
                text += "\"eventId\":" +
                        (pick(5) == 0 ? any(2) : quoted(pick(2) == 0 ? "uiParamChange" : "uiReady"));
                break;
            case 2:
            case 3:
                text += "\"payload\":" + (pick(6) == 0 ? any(2) : payload());
                break;
            default:
                text += quoted(word()) + ":" + any(2);
            }
        }
        return space() + text + "}" + space();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::string space() { return std::string(static_cast<std::size_t>(pick(3)), " \t\n"[pick(3)]); }

    std::string payload()
    {
        std::string text = "{";
        const int members = pick(4);
        for (int i = 0; i < members; ++i)
        {
            if (i > 0)
                text.append(",").append(space());
            if (pick(2) == 0)
                text.append("\"path\":")
                    .append(pick(4) == 0 ? any(3) : quoted(pick(2) == 0 ? "/Mavrisk/Global/Mix" : word()));
            else
                text.append("\"value\":").append(pick(3) == 0 ? any(3) : number());
        }
        return text + "}";
    }

    std::string number()
    {
        static const char* const odd[] = {"0",  "-0",   "1e308",  "-1e308", "1e999",   "0.5",
                                          "16", "1E+2", "2.5e-3", "-12",    "0.000001"};
        static const char* const exotic[] = {"4.9e-324", "123456789012345678901234567890"};
        if (withExotic && pick(8) == 0)
            return exotic[pick(static_cast<int>(std::size(exotic)))];
        if (pick(2) == 0)
            return odd[pick(static_cast<int>(std::size(odd)))];
        return std::to_string(std::uniform_real_distribution<double>(-100.0, 100.0)(random));
    }

    std::string word()
    {
        static const char* const words[] = {
            "path", "value", "x", "", "é", "\\u00e9", "\\n", "\\\"", "/Mavrisk/1-8/Trig", "  0.25abc", "nan"};
        if (withExotic && pick(8) == 0)
            return "\\ud83c\\udf9b";
        return words[pick(static_cast<int>(std::size(words)))];
    }

    std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    std::string any(int depth)
    {
        switch (pick(depth > 0 ? 7 : 5))
        {
        case 0:
            return number();
        case 1:
            return quoted(word());
        case 2:
            return pick(2) == 0 ? "true" : "false";
        case 3:
            return "null";
        case 4:
            return quoted(number());
        case 5:
        {
            std::string list = "[";
            list.append(any(depth - 1));
            if (pick(2) == 0)
                list.append(",").append(any(depth - 1));
            return list.append("]");
        }
        default:
        {
            std::string object = "{";
            return object.append(quoted(word())).append(":").append(any(depth - 1)).append("}");
        }
        }
    }

    std::mt19937 random;
    bool withExotic;
};
} // namespace

TEST(PageEvent, ReadsWhatThePageSendsAndNothingElse)
{
    const struct
    {
        const char* text;
        std::optional<Read> expected;
    } cases[] = {
        {R"({"eventId":"uiParamChange","payload":{"path":"/Mavrisk/1-8/Trig","value":1}})",
         Read{"uiParamChange", "/Mavrisk/1-8/Trig", 1.0}},
        {R"({"eventId":"uiReady","payload":{}})", Read{"uiReady", "", 0.0}},
        {R"( {"payload":{"value":0.25,"path":"/Mavrisk/Pad/X"},"eventId":"uiParamChange"} )",
         Read{"uiParamChange", "/Mavrisk/Pad/X", 0.25}},
        // Values as JUCE's reader gives them: booleans as 1 and 0, a string by its leading number,
        // anything else as 0; a later member of the same name wins.
        {R"({"eventId":"e","payload":{"path":"p","value":true}})", Read{"e", "p", 1.0}},
        {R"({"eventId":"e","payload":{"path":"p","value":"  0.5x"}})", Read{"e", "p", 0.5}},
        {R"({"eventId":"e","payload":{"path":"p","value":"x"}})", Read{"e", "p", 0.0}},
        {R"({"eventId":"e","payload":{"path":"p","value":[1]}})", Read{"e", "p", 0.0}},
        {R"({"eventId":"e","payload":{"path":"p","value":1,"value":2}})", Read{"e", "p", 2.0}},
        {R"({"eventId":"e","payload":{"path":7,"value":1}})", Read{"e", "", 1.0}},
        {R"({"eventId":"e","payload":[1,2]})", Read{"e", "", 0.0}},
        {R"({"eventId":"\u00e9\ud83c\udf9b\n","payload":{}})", Read{"\xc3\xa9\xf0\x9f\x8e\x9b\n", "", 0.0}},
        // Not an event: no string eventId, not JSON, or trailing garbage.
        {R"({"payload":{}})", std::nullopt},
        {R"({"eventId":3})", std::nullopt},
        {R"([{"eventId":"e"}])", std::nullopt},
        {R"({"eventId":"e",})", std::nullopt},
        {R"({'eventId':'e'})", std::nullopt},
        {R"({"eventId":"e","payload":{"value":+1}})", std::nullopt},
        {R"({"eventId":"e","payload":{"value":01}})", std::nullopt},
        {R"({"eventId":"e"} x)", std::nullopt},
        {R"({"eventId":"e)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto read = readPageEvent(c.text);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read)
        {
            EXPECT_EQ(read->eventId, c.expected->eventId) << c.text;
            EXPECT_EQ(read->path, c.expected->path) << c.text;
            EXPECT_EQ(read->value, c.expected->value) << c.text;
        }
    }
}

TEST(PageEvent, NestingBeyondItsLimitIsRefusedNotFollowed)
{
    const auto nested = [](int depth)
    {
        return R"({"eventId":"e","payload":{"x":)" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}}";
    };
    EXPECT_TRUE(readPageEvent(nested(60)).has_value());
    EXPECT_FALSE(readPageEvent(nested(70)).has_value());
    EXPECT_FALSE(readPageEvent(nested(1000000)).has_value()); // would overflow a stack if followed
}

// Whatever event a page sends, it is read as JUCE's JSON reader reads it (where that reader is right).
TEST(PageEvent, ReadsEveryEventAsJucesJsonReaderDoes)
{
    EventGrammar grammar(29, false);
    int events = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = grammar.event();
        const auto ours = readPageEvent(text);
        const auto juces = readByJuce(text);
        ASSERT_EQ(ours.has_value(), juces.has_value()) << text;
        if (!ours)
            continue;
        ++events;
        EXPECT_EQ(ours->eventId, juces->eventId) << text;
        EXPECT_EQ(ours->path, juces->path) << text;
        // JUCE reads numbers beyond a double as infinity, where we read 0; both become the parameter's edge
        // or nothing, as neither is a number the page sends.
        if (std::isfinite(juces->value))
        {
            EXPECT_EQ(ours->value, juces->value) << text;
        }
    }
    EXPECT_GT(events, 5000);
}

// Texts broken the ways a hostile page could break them, each read in a child process: the child ends
// normally whatever it reads.
TEST(PageEvent, SurvivesHostileTextsInAChildProcess)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        EventGrammar grammar(31, true);
        std::mt19937 random(37);
        const auto pick = [&random](std::size_t n)
        { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        for (int i = 0; i < 200000; ++i)
        {
            auto text = grammar.event();
            switch (pick(5))
            {
            case 0: // a byte changed
                text[pick(text.size())] = static_cast<char>(pick(256));
                break;
            case 1: // cut short
                text.resize(pick(text.size()));
                break;
            case 2: // a piece repeated
            {
                const auto at = pick(text.size());
                text.insert(at, text.substr(at, pick(16)));
                break;
            }
            case 3: // an escape broken
                text += "\"\\u" + std::string(pick(4), 'd');
                break;
            default:
                break;
            }
            (void)readPageEvent(text);
        }
        (void)readPageEvent(std::string(5000000, '{'));
        (void)readPageEvent("{\"eventId\":\"" + std::string(5000000, 'x'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
}
