#pragma once

#include <map>
#include <string>
#include <vector>

// The arguments of a small command-line tool, read the same way by each: "--help" (or "-h") prints the
// usage and ends the program with 0; an option it does not know, an option without its value, or too few
// or too many other arguments ends it with a one-line error and 2. An argument that starts with "-" is
// always an option, never a file name, so no tool writes a file named like an option.
struct CommandLine
{
    std::vector<std::string> arguments;        // the others, in order
    std::map<std::string, std::string> values; // of the options given, by name ("--minutes")

    // `program` names the tool in errors; `optionsWithValues` are the options it takes, each followed by
    // one value; `count` is how many other arguments it wants.
    static CommandLine read(int argc, char** argv, const char* program, const char* usage,
                            const std::vector<std::string>& optionsWithValues, std::size_t count);

    // The option's value as a number, or `fallback` without the option; ends the program with a one-line
    // error and 2 when the value is not a number.
    double number(const std::string& option, double fallback) const;

    const char* program = "";
};
