/*
 * Indexes a processor's ranged parameters by ID so that command-line paths can be resolved,
 * suggested and listed. find tries an exact match first; failing that, it names the nearest path
 * by case-insensitive edit distance. normalisedValue turns text in a parameter's own units into
 * its 0-to-1 value. The directory holds raw pointers, so it must not outlive the processor.
 */
#include "ParameterDirectory.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <sstream>

namespace
{
const juce::String prefix = "/Mavrisk/";

// Levenshtein distance kept in a single row, comparing letters case-insensitively: "1-8/Trg" to
// "1-8/trig" is 1.
int editDistance(const juce::String& a, const juce::String& b)
{
    std::vector<int> row(static_cast<size_t>(b.length()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (int i = 1; i <= a.length(); ++i)
    {
        // diagonal keeps the previous row's value at j - 1, since row[j - 1] is overwritten before
        // it is needed.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[static_cast<size_t>(j)];
            const int cost = juce::CharacterFunctions::toLowerCase(a[i - 1]) ==
                                     juce::CharacterFunctions::toLowerCase(b[j - 1])
                                 ? 0
                                 : 1;
            row[static_cast<size_t>(j)] =
                std::min({above + 1, row[static_cast<size_t>(j) - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

juce::String number(float v)
{
    std::ostringstream text;
    // Six significant digits: 0.25 prints as 0.25 and 1000000 as 1e+06.
    text << std::setprecision(6) << v;
    return text.str();
}
} // namespace

ParameterDirectory::ParameterDirectory(juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            parameters.add(ranged);
}

std::variant<juce::RangedAudioParameter*, juce::String>
ParameterDirectory::find(const juce::String& path) const
{
    // A path without a leading '/' gets "/Mavrisk/" put in front. The exact match is
    // case-sensitive.
    const auto full = path.startsWith("/") ? path : prefix + path;
    for (auto* p : parameters)
        if (p->paramID == full)
            return p;

    juce::String closest;
    int best = std::numeric_limits<int>::max();
    for (auto* p : parameters)
    {
        const auto shortPath = p->paramID.fromFirstOccurrenceOf(prefix, false, false);
        // Both the full and the short forms are compared and the smaller distance kept. On a tie,
        // the earlier parameter stays.
        const int distance = std::min(editDistance(full, p->paramID), editDistance(path, shortPath));
        if (distance < best)
        {
            best = distance;
            closest = shortPath;
        }
    }
    return "unknown parameter '" + path + "' (did you mean " + closest + "?)";
}

std::variant<float, juce::String> ParameterDirectory::normalisedValue(const juce::RangedAudioParameter& p,
                                                                      const juce::String& text)
{
    const auto trimmed = text.trim();
    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // The whole trimmed text must parse and be finite, so "3 dB", "inf" and "nan" are refused.
    if (trimmed.isEmpty() || end == begin || *end != '\0' || !std::isfinite(value))
        return "'" + text + "' is not a number";
    // A value outside the range is a typing mistake, not something to clamp quietly.
    const auto& range = p.getNormalisableRange();
    // Both bounds are inclusive, so the range's own endpoints are accepted.
    if (value < range.start || value > range.end)
        return trimmed + " is outside the range of " + p.paramID + " (" + number(range.start) + " to " +
               number(range.end) + ")";
    return p.convertTo0to1(static_cast<float>(value));
}

juce::String ParameterDirectory::listing() const
{
    juce::String text;
    for (auto* p : parameters)
    {
        const auto& range = p->getNormalisableRange();
        const bool isSwitch = p->isBoolean();
        text << p->paramID.paddedRight(' ', 34) << p->getName(64).quoted().paddedRight(' ', 18)
             << (number(range.start) + " to " + number(range.end)).paddedRight(' ', 12)
             << ("step " + (isSwitch ? juce::String("1 (switch)") : number(range.interval)))
                    .paddedRight(' ', 17)
             << "default " << number(range.convertFrom0to1(p->getDefaultValue())) << "\n";
    }
    return text;
}
