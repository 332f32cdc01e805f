/*
 * Parses one JSON text into a PageEvent, keeping the top-level "eventId" string and, inside a
 * "payload" object, the "path" string and the "value" number. Every other value is still checked
 * against the JSON grammar and then skipped. Reader is a recursive-descent parser over a single
 * cursor: each helper advances position and returns false or an empty optional on malformed input,
 * and the first failure ends the parse. The result is empty when the text is not exactly one
 * object followed only by blanks, when nesting reaches maximumNesting, or when no string eventId
 * was read.
 */
#include "PageEvent.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace mavrisk
{
namespace
{
// Bounds the recursion depth, so a deeply nested text fails instead of exhausting the stack.
constexpr int maximumNesting = 64;

// A reader over one JSON text that keeps only what a page event needs: the strings and numbers at the
// two places it looks at, skipping everything else.
class Reader
{
public:
    explicit Reader(std::string_view json) : text(json) {}

    std::optional<PageEvent> event()
    {
        PageEvent result;
        bool hasId = false;
        // The top-level object is depth 0, and the values of its members are skipped at depth 1.
        const bool ok = object(0,
                               [&](std::string_view key)
                               {
                                   if (key == "eventId")
                                   {
                                       auto id = stringValue();
                                       // Each eventId member reassigns hasId, so with duplicates
                                       // the last one decides whether the event counts.
                                       hasId = id.has_value();
                                       if (id)
                                           result.eventId = std::move(*id);
                                       return id.has_value() || skipValue(1);
                                   }
                                   if (key == "payload")
                                       return payload(result);
                                   return skipValue(1);
                               });
        skipSpace();
        // Any text after the object, such as a second object, makes the whole parse fail.
        if (!ok || position != text.size() || !hasId)
            return std::nullopt;
        return result;
    }

private:
    bool payload(PageEvent& result)
    {
        // Path and value are reset on every payload member, object or not, so with duplicates only
        // the last payload counts; an absent path or value leaves "" or 0.
        skipSpace();
        if (peek() != '{')
        {
            result.path.clear();
            result.value = 0.0;
            return skipValue(1);
        }
        result.path.clear();
        result.value = 0.0;
        return object(1,
                      [&](std::string_view key)
                      {
                          if (key == "path")
                          {
                              skipSpace();
                              if (peek() == '"')
                              {
                                  auto path = stringValue();
                                  if (path)
                                      result.path = std::move(*path);
                                  return path.has_value();
                              }
                              result.path.clear();
                              // A path that is not a string is skipped and leaves the path empty.
                              return skipValue(2);
                          }
                          if (key == "value")
                              return numberLike(result.value);
                          return skipValue(2);
                      });
    }

    // An object whose members go to `member`, which reads or skips each value.
    template <typename Member> bool object(int depth, Member&& member)
    {
        // At depth 64 or deeper the parse fails before anything is read.
        if (depth >= maximumNesting)
            return false;
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        for (;;)
        {
            skipSpace();
            // A member without a name is refused, as JUCE's JSON reader refuses it (the editors read events
            // as that reader did before they shared this one, so a page behaves as it always has).
            const auto key = stringValue();
            skipSpace();
            // A failing member callback ends the object, so its failure propagates up.
            if (!key || key->empty() || !take(':') || !member(*key))
                return false;
            skipSpace();
            // A trailing comma before '}' fails, because after ',' the loop expects a key string.
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool numberLike(double& value)
    {
        skipSpace();
        const char c = peek();
        // Example: " 0.5x" gives 0.5, because from_chars stops at the first character that is not
        // part of a number; "abc" gives 0.0, but the member still succeeds.
        if (c == '"')
        {
            const auto textValue = stringValue();
            if (!textValue)
                return false;
            // A string counts by the number it starts with, after any blanks.
            std::string_view digits = *textValue;
            while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
                digits.remove_prefix(1);
            double parsed = 0.0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
            value = error == std::errc() ? parsed : 0.0;
            return true;
        }
        // Booleans count as 1 and 0.
        if (literal("true"))
            return (value = 1.0, true);
        if (literal("false"))
            return (value = 0.0, true);
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(value);
        // null, objects and arrays give 0.0 and are skipped.
        value = 0.0;
        return skipValue(2);
    }

    bool skipValue(int depth)
    {
        if (depth >= maximumNesting)
            return false;
        skipSpace();
        const char c = peek();
        if (c == '"')
            return stringValue().has_value();
        // Object members are skipped one level deeper.
        if (c == '{')
            return object(depth, [&](std::string_view) { return skipValue(depth + 1); });
        if (c == '[')
        {
            ++position;
            skipSpace();
            if (take(']'))
                return true;
            for (;;)
            {
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (take(']'))
                    return true;
                if (!take(','))
                    return false;
            }
        }
        double ignored = 0.0;
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(ignored);
        // Anything else, including the end of the text, is a syntax error.
        return literal("true") || literal("false") || literal("null");
    }

    // JSON's number grammar exactly: no leading '+', no leading zeros, digits after a point or exponent.
    bool number(double& value)
    {
        const auto start = position;
        take('-');
        // A leading 0 takes no more digits, so "01" reads as 0 and the following '1' then fails in
        // the caller, which expects ',' or '}'.
        if (take('0'))
        {
        }
        else if (!digits())
            return false;
        // "1." fails, because a point needs digits after it.
        if (take('.') && !digits())
            return false;
        if (peek() == 'e' || peek() == 'E')
        {
            ++position;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        // The grammar is already checked, so from_chars sees exactly the span read, and its end
        // must reach position.
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + position, value);
        // Example: "1e400" overflows and gives 0.0 while still being accepted.
        if (error == std::errc::result_out_of_range)
            value = 0.0; // beyond a double: no value any parameter could take
        return end == text.data() + position;
    }

    bool digits()
    {
        const auto start = position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
            ++position;
        return position > start;
    }

    std::optional<std::string> stringValue()
    {
        if (!take('"'))
            return std::nullopt;
        std::string result;
        while (position < text.size())
        {
            const char c = text[position++];
            if (c == '"')
                return result;
            // Raw control characters must be escaped in JSON.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\')
            {
                result += c;
                continue;
            }
            if (position >= text.size())
                return std::nullopt;
            const char escaped = text[position++];
            switch (escaped)
            {
            case '"':
            case '\\':
            case '/':
                result += escaped;
                break;
            case 'b':
                result += '\b';
                break;
            case 'f':
                result += '\f';
                break;
            case 'n':
                result += '\n';
                break;
            case 'r':
                result += '\r';
                break;
            case 't':
                result += '\t';
                break;
            case 'u':
            {
                auto code = hex4();
                if (!code)
                    return std::nullopt;
                std::uint32_t point = *code;
                if (point >= 0xd800 && point < 0xdc00 && text.substr(position, 2) == "\\u")
                {
                    position += 2;
                    const auto low = hex4();
                    if (!low || *low < 0xdc00 || *low >= 0xe000)
                        return std::nullopt;
                    point = 0x10000 + ((point - 0xd800) << 10) + (*low - 0xdc00);
                }
                else if (point >= 0xd800 && point < 0xe000)
                    point = 0xfffd; // a lone surrogate
                appendUtf8(result, point);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::optional<std::uint32_t> hex4()
    {
        // Fails without moving if fewer than four characters remain.
        if (position + 4 > text.size())
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = text[position++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    static void appendUtf8(std::string& out, std::uint32_t point)
    {
        // Writes 1 to 4 bytes depending on the range; surrogates have been replaced, and a pair
        // tops out at 0x10FFFF, so the 4-byte branch is the highest needed.
        if (point < 0x80)
            out += static_cast<char>(point);
        else if (point < 0x800)
        {
            out += static_cast<char>(0xc0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3f));
        }
        else if (point < 0x10000)
        {
            out += static_cast<char>(0xe0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (point & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xf0 | (point >> 18));
            out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (point & 0x3f));
        }
    }

    bool literal(std::string_view word)
    {
        // substr clamps at the end of the text, so a short remainder simply fails to match.
        if (text.substr(position, word.size()) != word)
            return false;
        position += word.size();
        return true;
    }

    void skipSpace()
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\n' || text[position] == '\r'))
            ++position;
    }

    // '\0' past the end stands for no more input.
    char peek() const { return position < text.size() ? text[position] : '\0'; }

    bool take(char c)
    {
        // The position check keeps take('\0') from succeeding at the end of the text.
        if (peek() != c || position >= text.size())
            return false;
        ++position;
        return true;
    }

    std::string_view text;
    std::size_t position = 0;
};
} // namespace

// Each call parses with a fresh Reader, so no state is carried between texts.
std::optional<PageEvent> readPageEvent(std::string_view json)
{
    return Reader(json).event();
}
} // namespace mavrisk
