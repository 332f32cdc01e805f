/*
 * Turns mavrisk-render's arguments into RenderOptions without checking files or parameters. parse
 * walks the arguments left to right, and every option that takes a value consumes the next
 * argument through the next helper. The first problem found ends parsing with a one-line message.
 * The number helper accepts a whole trimmed string as a finite double, and the setting helper
 * splits PATH=VALUE at the first '='. RenderTime reads times with s, q or no suffix and converts
 * them to sample indices once the sample rate and tempo are known.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
// strtod must use up the whole trimmed text: "12abc" and "" are refused, and "inf" or "nan" fail
// the finiteness check.
std::optional<double> number(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Splits at the first '=' only, so "a=b=c" gives the path "a" and the value "b=c". Either side may
// be empty here and is refused later, when the path or value is resolved.
std::optional<ParameterSetting> setting(const juce::String& text)
{
    if (!text.containsChar('='))
        return std::nullopt;
    return ParameterSetting{text.upToFirstOccurrenceOf("=", false, false).trim(),
                            text.fromFirstOccurrenceOf("=", false, false).trim()};
}
} // namespace

// The suffix is case-insensitive. Without a suffix the text must be all digits, so "1.5" with no
// unit and "-3" are refused. "s" or "q" alone leave an empty amount, which number refuses.
std::optional<RenderTime> RenderTime::parse(const juce::String& text)
{
    const auto t = text.trim();
    RenderTime time;
    juce::String amount = t;
    if (t.endsWithIgnoreCase("s"))
    {
        time.unit = Unit::seconds;
        amount = t.dropLastCharacters(1);
    }
    else if (t.endsWithIgnoreCase("q"))
    {
        time.unit = Unit::quarterNotes;
        amount = t.dropLastCharacters(1);
    }
    else if (!t.containsOnly("0123456789"))
    {
        return std::nullopt; // samples are a whole number
    }
    // Negative values are refused here, so "-1s" fails as well.
    const auto value = number(amount);
    if (!value || *value < 0.0)
        return std::nullopt;
    time.amount = *value;
    return time;
}

// The result is rounded to the nearest sample: 1.5s at 44100 Hz gives 66150.
juce::int64 RenderTime::toSample(double sampleRate, double tempo) const
{
    switch (unit)
    {
    case Unit::seconds:
        return static_cast<juce::int64>(std::llround(amount * sampleRate));
    case Unit::quarterNotes:
        return static_cast<juce::int64>(std::llround(amount * 60.0 / tempo * sampleRate));
    case Unit::samples:
        break;
    }
    // Samples were parsed as digits only, so the cast loses nothing.
    return static_cast<juce::int64>(amount);
}

std::variant<RenderOptions, juce::String> RenderOptions::parse(const juce::StringArray& arguments)
{
    RenderOptions o;
    juce::StringArray positional;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        // Advancing i makes the value count as consumed, so the next loop turn does not read it as
        // an option or positional. At the end of the list it returns nullopt and leaves i
        // unchanged.
        const auto next = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        const auto needs = [&](const char* what) { return a + " needs " + what; };

        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--list")
            o.list = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--stopped")
            o.stopped = true;
        else if (a == "--float")
            o.floatOutput = true;
        else if (a == "--bpm" || a == "--start" || a == "--block" || a == "--tail")
        {
            const auto text = next();
            if (!text)
                return needs("a number");
            const auto value = number(*text);
            if (!value)
                return a + ": '" + *text + "' is not a number";
            if (a == "--bpm")
            {
                if (*value <= 0.0)
                    return "--bpm must be above 0";
                o.tempo = *value;
            }
            else if (a == "--start")
                o.startQuarter = *value;
            else if (a == "--block")
            {
                // Fractions are refused: "512.5" fails the floor test.
                if (*value < 1.0 || *value > 65536.0 || *value != std::floor(*value))
                    return "--block must be a whole number from 1 to 65536";
                o.blockSize = static_cast<int>(*value);
            }
            else
            {
                if (*value < 0.0 || *value > 3600.0)
                    return "--tail must be between 0 and 3600 seconds";
                o.tailSeconds = *value;
            }
        }
        else if (a == "--bits" || a == "--quality")
        {
            const auto text = next();
            if (!text)
                return needs("a number");
            const auto value = number(*text);
            if (a == "--bits")
            {
                // A missing or non-numeric value gets the same message as an out-of-range one.
                if (!value || (*value != 16.0 && *value != 24.0))
                    return "--bits must be 16 or 24";
                o.bits = static_cast<int>(*value);
            }
            else
            {
                if (!value || *value < 0.0 || *value > 10.0 || *value != std::floor(*value))
                    return "--quality must be a whole number from 0 to 10";
                o.quality = static_cast<int>(*value);
            }
        }
        else if (a == "--channels")
        {
            const auto text = next();
            if (!text)
                return needs("two channel numbers, such as 1,2");
            // "1,2" gives two parts, while "3" or "1,2,3" give some other count. left and right
            // then stay empty, and the isChannel check refuses them.
            const auto parts = juce::StringArray::fromTokens(*text, ",", "");
            std::optional<double> left, right;
            if (parts.size() == 2)
            {
                left = number(parts[0]);
                right = number(parts[1]);
            }
            const auto isChannel = [](const std::optional<double>& c)
            { return c && *c >= 1.0 && *c <= 65536.0 && *c == std::floor(*c); };
            if (!isChannel(left) || !isChannel(right))
                return "--channels '" + *text + "' is not two channel numbers from 1, such as 1,2";
            o.channels = std::pair{static_cast<int>(*left), static_cast<int>(*right)};
        }
        else if (a == "--set")
        {
            const auto text = next();
            if (!text)
                return needs("PATH=VALUE");
            const auto s = setting(*text);
            if (!s)
                return "--set '" + *text + "' is not PATH=VALUE";
            o.settings.push_back(*s);
        }
        else if (a == "--at")
        {
            const auto when = next();
            // Both values are consumed even if the first is bad. When only one argument is left,
            // when takes it and what is nullopt.
            const auto what = next();
            if (!when || !what)
                return needs("TIME and PATH=VALUE");
            const auto time = RenderTime::parse(*when);
            if (!time)
                return "--at: '" + *when + "' is not a time (use 1.5s, 8q or a sample count)";
            const auto s = setting(*what);
            if (!s)
                return "--at " + *when + ": '" + *what + "' is not PATH=VALUE";
            o.events.push_back({*time, *s});
        }
        else if (a == "--state" || a == "--save-state")
        {
            const auto path = next();
            if (!path)
                return needs("a file");
            // Resolved against the current directory now, and an absolute path stays as given.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(*path);
            (a == "--state" ? o.stateFile : o.saveStateFile) = file;
        }
        else if (a == "--preset")
        {
            const auto name = next();
            if (!name)
                return needs("a preset name (see --list-presets)");
            o.presetName = *name;
        }
        else if (a.startsWith("-") && a.length() > 1)
            return "unknown option " + a;
        else
            positional.add(a);
    }

    // The conflict and positional checks are skipped for these modes, since they render nothing.
    if (o.help || o.list || o.listPresets)
        return o;
    if (o.presetName && o.stateFile)
        return "--preset and --state each give the whole starting state: use one";
    // bits is optional so that an explicit --bits can be told apart from the 24-bit default.
    if (o.floatOutput && o.bits)
        return "--float and --bits each give the output's samples: use one";
    if (positional.size() != 2)
        return "expected INPUT and OUTPUT (see --help)";
    o.input = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    return o;
}
