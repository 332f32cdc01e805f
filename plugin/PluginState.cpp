/*
 * Writes and reads the plug-in's saved state as a small XML document wrapped by StateBlob. write
 * emits each parameter as an element with an id and a value, following a restored shape's elements
 * and attributes where there is one. It then appends the parameters the shape lacked, sorted by
 * path. read unwraps and parses with a nesting limit, checks the root name ignoring case, and maps
 * each child's id to a table index. It returns a value per known parameter plus the shape to reuse
 * on the next write. Numbers go through to_chars and from_chars, which ignore the locale.
 */
#include "PluginState.h"

#include "HostParameters.h"
#include "StateBlob.h"
#include "StateReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// The default root name; read requires it, ignoring ASCII case.
constexpr std::string_view rootName = "Mavrisk";
// Saved states nest two levels; anything far deeper is not ours.
constexpr int maximumNesting = 64;

std::string charsOf(double value, std::chars_format format, int precision)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, format, precision);
    return std::string(text, written.ptr);
}

// An attribute's text as XML holds it.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text)
    {
        // Only &, <, > and the double quote are escaped, since every attribute is written inside
        // double quotes.
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Trailing zeros of the fraction go (one stays after the point), and so does an exponent of zero; the
// exponent loses its '+' and its leading zeros.
std::string shortened(const std::string& number)
{
    const auto exponent = number.find_first_of("eE");
    std::string mantissa = number.substr(0, exponent);
    if (const auto point = mantissa.find('.'); point != std::string::npos)
    {
        // At least one digit stays after the point: "1.500" becomes "1.5" and "2.000" becomes
        // "2.0".
        const auto lastKept = std::max(mantissa.find_last_not_of('0'), point + 1);
        mantissa.erase(lastKept + 1);
    }
    if (exponent == std::string::npos)
        return mantissa;
    std::string power = number.substr(exponent + 1);
    std::string sign;
    if (!power.empty() && (power[0] == '-' || power[0] == '+'))
    {
        sign = power[0] == '-' ? "-" : "";
        power.erase(0, 1);
    }
    // "1.230000000000000e+07" becomes "1.23e7" and "e-05" becomes "e-5"; an all-zero exponent is
    // dropped, leaving only the mantissa.
    power.erase(0, std::min(power.find_first_not_of('0'), power.size()));
    return power.empty() ? mantissa : mantissa + number[exponent] + sign + power;
}
} // namespace

namespace PluginState
{
std::string formatNumber(double value)
{
    const double magnitude = std::fabs(value);
    // Magnitudes of 1e6 and up or 1e-5 and down use scientific form. Zero lands here too and comes
    // out as "0.0" once its zero exponent is dropped.
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortened(charsOf(value, std::chars_format::scientific, 15));
    // A whole number below 1e6 fits an int and prints with one decimal, so 3 gives "3.0".
    if (static_cast<double>(static_cast<int>(value)) == value)
        return charsOf(value, std::chars_format::fixed, 1);
    // Decimals enough for 17 significant digits, counted from the number's magnitude.
    int decimals = 10;
    // A magnitude of 2.5 takes 15 decimals, giving "2.500000000000000", which shortened turns into
    // "2.5".
    if (magnitude < 1.0)
        decimals = magnitude >= 1.0e-1   ? 16
                   : magnitude >= 1.0e-2 ? 17
                   : magnitude >= 1.0e-3 ? 18
                   : magnitude >= 1.0e-4 ? 19
                                         : 20;
    else if (magnitude < 1.0e3)
        decimals = magnitude < 1.0e1 ? 15 : magnitude < 1.0e2 ? 14 : 13;
    else
        decimals = magnitude < 1.0e4 ? 12 : magnitude < 1.0e5 ? 11 : 10;
    return shortened(charsOf(value, std::chars_format::fixed, decimals));
}

double parseNumber(std::string_view text)
{
    // Leading whitespace is skipped; empty or all-blank text reads as 0.
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return 0.0;
    text.remove_prefix(start);
    bool negative = false;
    // A single sign is removed and applied at the end, so "-inf" gives negative infinity.
    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // b | 0x20 lowercases the text's letters, so "NaN" and "INF" match. Only a prefix is tested,
    // so "infinity" also reads as infinity.
    const auto word = [&](std::string_view w)
    {
        return text.size() >= w.size() &&
               std::equal(w.begin(), w.end(), text.begin(), [](char a, char b) { return a == (b | 0x20); });
    };
    if (word("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (word("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Only a plain decimal number: no hexadecimal, no words.
    const auto end = text.find_first_not_of("0123456789.eE+-");
    // The candidate stops at the first character that is not a digit, point, e or sign; whatever
    // follows is ignored.
    const auto candidate = text.substr(0, end);
    double value = 0.0;
    const auto parsed = std::from_chars(candidate.data(), candidate.data() + candidate.size(), value,
                                        std::chars_format::fixed | std::chars_format::scientific);
    // Out of range is told apart by an "e-" in the text: "1e-400" gives 0 and "1e400" gives
    // infinity.
    if (parsed.ec == std::errc::result_out_of_range)
    {
        // Too large for a double reads as infinity, too small as 0, as the C library reads them.
        const bool tiny =
            candidate.find("e-") != std::string_view::npos || candidate.find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (parsed.ec != std::errc())
    {
        // Any other failure, such as text with no digits, reads as 0.
        value = 0.0;
    }
    return negative ? -value : value;
}

std::string write(std::span<const float> values, const Shape& shape)
{
    const auto& parameters = hostParameters();
    // A value missing from the span falls back to the parameter's default.
    const auto valueOf = [&](std::size_t i)
    { return formatNumber(i < values.size() ? values[i] : parameters[i].range.defaultValue); };

    // An empty shape root writes the default name; a restored root keeps its own spelling.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" +
                       (shape.root.empty() ? std::string(rootName) : shape.root) + ">";
    std::vector<bool> written(parameters.size(), false);
    for (const auto& element : shape.elements)
    {
        const auto* id = element.attribute("id");
        // An element with no id or an unknown id gets index parameters.size(), which marks it as
        // not a parameter, so it is written back as saved.
        const std::size_t index =
            id != nullptr ? hostParameterIndex(*id).value_or(parameters.size()) : parameters.size();
        const bool parameter = index < parameters.size();
        text += "<" + element.name;
        bool hasValue = false;
        for (const auto& [name, value] : element.attributes)
        {
            // Only a known parameter's value attribute is replaced with the current value; every
            // other attribute is copied as saved and escaped again.
            const bool ours = parameter && name == "value";
            hasValue = hasValue || ours;
            text += " " + name + "=\"" + escaped(ours ? valueOf(index) : value) + "\"";
        }
        // A known parameter saved without a value attribute gets one appended.
        if (parameter && !hasValue)
            text += " value=\"" + valueOf(index) + "\"";
        text += "/>";
        // Several elements with the same id are each written, each with the current value.
        if (parameter)
            written[index] = true;
    }

    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (!written[i])
            missing.push_back(i);
    // Parameters the shape never mentioned are appended sorted by path, so a state with no shape
    // lists them in path order, not table order.
    std::sort(missing.begin(), missing.end(),
              [&](std::size_t a, std::size_t b) { return parameters[a].path < parameters[b].path; });
    for (const std::size_t i : missing)
        text += "<PARAM id=\"" + parameters[i].path + "\" value=\"" + valueOf(i) + "\"/>";
    text += "</" + (shape.root.empty() ? std::string(rootName) : shape.root) + ">";
    return StateBlob::wrap(text);
}

std::optional<Restored> read(const void* data, std::size_t size)
{
    // A blob that StateBlob rejects gives nothing.
    const auto text = StateBlob::text(data, size);
    if (!text)
        return std::nullopt;
    // The nesting limit rejects documents nested too deeply.
    auto document = StateReader::read(*text, maximumNesting);
    // The root must equal "Mavrisk" ignoring ASCII case; the spelling found is kept in the shape
    // for the next write.
    if (!document || document->root.size() != rootName.size() ||
        !std::equal(rootName.begin(), rootName.end(), document->root.begin(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
        return std::nullopt;

    const auto& parameters = hostParameters();
    Restored restored;
    // One slot per table entry; a parameter not in the document keeps an empty slot.
    restored.values.resize(parameters.size());
    for (const auto& element : document->children)
    {
        const auto* id = element.attribute("id");
        const auto index = id != nullptr ? hostParameterIndex(*id) : std::nullopt;
        // Children with no id or an unknown id are skipped here but still kept in the shape.
        if (!index)
            continue;
        const auto* saved = element.attribute("value");
        // A missing value attribute gives the default. NaN text leaves the slot empty, and a later
        // element with the same id overwrites an earlier one.
        const float value = saved == nullptr ? parameters[*index].range.defaultValue
                                             : static_cast<float>(parseNumber(*saved));
        if (!std::isnan(value))
            restored.values[*index] = value;
    }
    // The shape keeps every top-level child, known or not, so write can reproduce them.
    restored.shape = {std::move(document->root), std::move(document->children)};
    return restored;
}
} // namespace PluginState
