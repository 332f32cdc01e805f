/*
 * Splits a tool's arguments into option values and plain arguments in one pass, then checks how
 * many plain ones there are. Every problem goes through refuse, so callers of read and number only
 * ever see a result; otherwise the process has ended.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
[[noreturn]] void refuse(const char* program, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s (see --help)\n", program, reason.c_str());
    std::exit(2);
}
} // namespace

CommandLine CommandLine::read(int argc, char** argv, const char* program, const char* usage,
                              const std::vector<std::string>& optionsWithValues, std::size_t count)
{
    CommandLine line;
    line.program = program;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Help exits at once, but only if no earlier argument has already been refused.
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        // A lone "-" also counts as an option and is refused as unknown. An empty argument is a
        // plain one.
        if (!argument.empty() && argument.front() == '-')
        {
            if (std::find(optionsWithValues.begin(), optionsWithValues.end(), argument) ==
                optionsWithValues.end())
                refuse(program, "unknown option " + argument);
            if (i + 1 >= argc)
                refuse(program, argument + " needs a value");
            // The value is taken as it stands, even if it starts with "-". A repeated option keeps
            // its last value.
            line.values[argument] = argv[++i];
        }
        else
        {
            line.arguments.push_back(argument);
        }
    }
    if (line.arguments.size() < count)
        refuse(program, "missing arguments: " + std::to_string(count) + " expected");
    if (line.arguments.size() > count)
        refuse(program, "unexpected argument " + line.arguments[count]);
    return line;
}

double CommandLine::number(const std::string& option, double fallback) const
{
    const auto found = values.find(option);
    if (found == values.end())
        return fallback;
    const std::string_view text = found->second;
    double value = 0.0;
    // from_chars must consume the whole text, so "1.5x" and a leading "+" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        refuse(program, option + ": '" + found->second + "' is not a number");
    return value;
}
