/*
 * Checks a state's XML and pulls out its root and the root's children. read first refuses any text
 * that is not well-formed UTF-8, so the Reader can then work byte by byte. The Reader holds the
 * text, a position that each helper moves on, and the name that startTag read last. document skips
 * the prolog, reads the root's start tag, then loops over the rest with a stack of open names in
 * place of recursion, keeping only elements one level below the root. Any malformed construct
 * returns nothing at once.
 */
#include "StateReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerCase(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Well-formed UTF-8: no stray continuation bytes, no truncated, overlong or surrogate sequences, nothing
// past U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. A continuation byte (10xxxxxx), or 0xF8 and above, in the lead position
        // gives 0 and refuses the text.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xe  ? 3
                           : (lead >> 3) == 0x1e ? 4
                                                 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size())
            return false;
        // 0x7f >> length keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three,
        // 0x07 for four.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7fu >> length);
        for (int k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 0x2)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // The smallest code point each length may carry, indexed by length; anything below it is
        // overlong, as C0 80 is, decoding to 0 in two bytes.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerCase(a[i]) != lowerCase(b[i]))
            return false;
    return true;
}

// Receives only code points that characterReference has checked, so no surrogate and nothing past
// U+10FFFF. For example, 0xE9 takes the two-byte branch and comes out as C3 A9.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// "&#60;", "&#x3c;": the code point, or nothing when it is no character a document may hold.
std::optional<std::uint32_t> characterReference(std::string_view digits)
{
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex)
        digits.remove_prefix(1);
    // Seven digits at most keep the value within 32 bits before the range check (9999999 in
    // decimal, 0xFFFFFFF in hex), so it cannot wrap round to a valid code point.
    if (digits.empty() || digits.size() > 7)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits)
    {
        const int digit = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    }
    // Zero, values past U+10FFFF and UTF-16 surrogates are refused; &#x3c; gives 60, which is
    // appended as '<'.
    if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return std::nullopt;
    return value;
}

class Reader
{
public:
    explicit Reader(std::string_view document) : text(document) {}

    std::optional<StateReader::Document> document(int maximumDepth)
    {
        // Before the root only the prolog may come; anything other than '<' after it refuses the
        // document.
        if (!skipProlog() || !startsWith("<"))
            return std::nullopt;

        bool selfClosing = false;
        auto root = startTag(selfClosing);
        if (!root)
            return std::nullopt;
        StateReader::Document document{std::move(root->name), {}};
        // A self-closing root gives a document with no children.
        if (selfClosing)
            return document;

        // The names of the open elements, root first: an explicit stack instead of recursion. Only the
        // root's children are kept; what lies deeper is read through to check that it is well formed.
        std::vector<std::string_view> openNames{lastName};
        while (!openNames.empty())
        {
            // Text between elements is no part of a state and is skipped.
            pos = text.find('<', pos);
            // Running out of text while names are still open means an element was never closed.
            if (pos == std::string_view::npos)
                return std::nullopt;

            // Comments, CDATA sections and processing instructions in content are skipped up to
            // their terminator; an unterminated one refuses the document.
            if (startsWith("<!--"))
            {
                if (!skipPast("-->"))
                    return std::nullopt;
            }
            else if (startsWith("<![CDATA["))
            {
                if (!skipPast("]]>"))
                    return std::nullopt;
            }
            else if (startsWith("<?"))
            {
                if (!skipPast("?>"))
                    return std::nullopt;
            }
            else if (startsWith("</"))
            {
                pos += 2;
                const auto closing = name();
                skipWhitespace();
                // A closing tag must name the innermost open element, with only whitespace before
                // its '>': </a > passes, while </b> inside <a> is refused.
                if (closing != openNames.back() || !startsWith(">"))
                    return std::nullopt;
                ++pos;
                openNames.pop_back();
            }
            else
            {
                // Checked before the tag is read. With maximumDepth 2 the root's children pass
                // (one open name), but any grandchild, self-closing or not, is refused; a limit of
                // 1 or less refuses every child.
                if (static_cast<int>(openNames.size()) >= maximumDepth)
                    return std::nullopt;
                auto child = startTag(selfClosing);
                if (!child)
                    return std::nullopt;
                // Decided before the child's own name is pushed, because pushing changes the
                // stack's size; a self-closing child opens nothing to match later.
                const bool childOfRoot = openNames.size() == 1;
                if (!selfClosing)
                    openNames.push_back(lastName);
                if (childOfRoot)
                    document.children.push_back(std::move(*child));
            }
        }
        return document; // whatever follows the root element is not read
    }

private:
    bool startsWith(std::string_view s) const { return text.substr(pos, s.size()) == s; }

    // Moves to just past the terminator's first occurrence; when there is none it returns false
    // and leaves the position unchanged.
    bool skipPast(std::string_view terminator)
    {
        const auto at = text.find(terminator, pos);
        if (at == std::string_view::npos)
            return false;
        pos = at + terminator.size();
        return true;
    }

    void skipWhitespace()
    {
        while (pos < text.size() && isWhitespace(text[pos]))
            ++pos;
    }

    std::string_view name()
    {
        const auto start = pos;
        while (pos < text.size() && isNameCharacter(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // The XML declaration, processing instructions, comments and a document type declaration.
    bool skipProlog()
    {
        for (;;)
        {
            skipWhitespace();
            // "<?" also matches the XML declaration, so the declaration is skipped like any
            // processing instruction.
            if (startsWith("<?"))
            {
                if (!skipPast("?>"))
                    return false;
            }
            else if (startsWith("<!--"))
            {
                if (!skipPast("-->"))
                    return false;
            }
            else if (startsWith("<!DOCTYPE"))
            {
                if (!skipDocumentType())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // Skipped whole, its internal subset included; nothing it declares is used.
    bool skipDocumentType()
    {
        int brackets = 0;
        // Starts past the nine characters of "<!DOCTYPE". Each branch leaves pos on the last byte
        // it consumed, and the loop's ++pos steps over it.
        for (pos += 9; pos < text.size(); ++pos)
        {
            const char c = text[pos];
            if (c == '"' || c == '\'')
            {
                // A quoted literal is jumped over whole, so brackets or '>' inside it do not
                // count; pos rests on its closing quote.
                pos = text.find(c, pos + 1);
                if (pos == std::string_view::npos)
                    return false;
            }
            else if (brackets > 0 && startsWith("<!--"))
            {
                if (!skipPast("-->"))
                    return false;
                --pos;
            }
            else if (c == '[')
            {
                ++brackets;
            }
            else if (c == ']' && --brackets < 0)
            {
                return false;
            }
            else if (c == '>' && brackets == 0)
            {
                ++pos;
                return true;
            }
        }
        return false;
    }

    // At '<': the element with its attributes; leaves its name in lastName.
    std::optional<StateReader::Element> startTag(bool& selfClosing)
    {
        // Skips the '<'. A tag such as "< a>" or "<!x>" has an empty name and is refused.
        ++pos;
        lastName = name();
        if (lastName.empty())
            return std::nullopt;
        // The name is copied, while lastName stays a view into the text, so it remains valid for
        // the stack of open names after the element is moved away.
        StateReader::Element element{std::string(lastName), {}};
        for (;;)
        {
            skipWhitespace();
            if (startsWith("/>"))
            {
                pos += 2;
                selfClosing = true;
                return element;
            }
            if (startsWith(">"))
            {
                ++pos;
                selfClosing = false;
                return element;
            }
            const auto attribute = name();
            skipWhitespace();
            // Every attribute needs a name, '=' and a quoted value; whitespace is allowed around
            // '='.
            if (attribute.empty() || !startsWith("="))
                return std::nullopt;
            ++pos;
            skipWhitespace();
            const auto value = quotedValue();
            if (!value)
                return std::nullopt;
            element.attributes.emplace_back(std::string(attribute), std::move(*value));
        }
    }

    // A quoted attribute value (either quote), its references resolved.
    std::optional<std::string> quotedValue()
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return std::nullopt;
        const char quote = text[pos++];
        std::string value;
        for (;;)
        {
            // Stops at the matching quote or at '&'. The other kind of quote is ordinary text, so
            // 'a"b' reads as a"b.
            const auto stop = text.find_first_of(quote == '"' ? "\"&" : "'&", pos);
            if (stop == std::string_view::npos)
                return std::nullopt;
            value.append(text.substr(pos, stop - pos));
            pos = stop + 1;
            if (text[stop] == quote)
                return value;

            const auto end = text.find(';', pos);
            // A reference body longer than eight characters is refused; eight fits "#x10FFFF", the
            // largest code point in hex.
            if (end == std::string_view::npos || end - pos > 8)
                return std::nullopt;
            const auto reference = text.substr(pos, end - pos);
            pos = end + 1;
            // The five predefined entity names match regardless of case, so "&AMP;" also gives
            // '&'.
            if (equalsIgnoringCase(reference, "amp"))
                value += '&';
            else if (equalsIgnoringCase(reference, "lt"))
                value += '<';
            else if (equalsIgnoringCase(reference, "gt"))
                value += '>';
            else if (equalsIgnoringCase(reference, "quot"))
                value += '"';
            else if (equalsIgnoringCase(reference, "apos"))
                value += '\'';
            else if (const auto codePoint =
                         reference.starts_with('#') ? characterReference(reference.substr(1)) : std::nullopt)
                appendUtf8(value, *codePoint);
            else
                return std::nullopt;
        }
    }

    // The whole document; every string_view taken from it, lastName included, is valid only as
    // long as the caller's text is.
    std::string_view text;
    std::size_t pos = 0;
    // Name of the tag that startTag read last, as a view into text; document pushes it onto its
    // stack of open names.
    std::string_view lastName;
};
} // namespace

namespace StateReader
{
std::optional<Document> read(std::string_view utf8, int maximumDepth)
{
    // The whole text is checked first, so the byte-wise Reader never meets a malformed sequence.
    if (!isValidUtf8(utf8))
        return std::nullopt;
    return Reader(utf8).document(maximumDepth);
}

const std::string* Element::attribute(std::string_view attributeName) const
{
    // Returns a pointer into the element's own vector, valid only while the element lives and its
    // attributes are left unchanged.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (it->first == attributeName)
            return &it->second;
    return nullptr;
}
} // namespace StateReader
