#pragma once

#include <cstddef>
#include <string_view>

// Whether a document's elements nest deeper than the limit. The XML parser recurses once per level, so
// a corrupt or hostile state of a few hundred thousand nested tags would exhaust the host's stack; a
// state document nests two levels deep. Counts opening and closing tags only (never '<?' or '<!').
inline bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] == '<')
        {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > limit)
                return true;
        }
        else if (text[i] == '/' && text[i + 1] == '>')
        {
            --depth;
        }
    }
    return false;
}
