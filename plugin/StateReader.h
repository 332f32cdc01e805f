#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string_view>

// Reads a saved state's XML text into a value tree: elements become nodes of their tag's type,
// attributes become string properties, in document order. It takes what the plug-in writes and any
// well-formed document like it, and refuses everything else (nothing changes then).
//
// Saved state arrives from project files and presets anyone can hand a musician, so it is read
// without recursion and without the parts of XML a state never uses: JUCE's parser recurses once per
// nesting level (a deep document overflows the host's stack), expands entities of a document type
// declaration and entity-like text into elements, and decodes "base64:" attributes at whatever size
// they announce. Here a document type declaration is skipped and defines nothing, text and CDATA are
// skipped, only the five predefined entities and character references are known, and a document
// nested deeper than `maximumDepth` is refused after at most one pass over its text.
namespace StateReader
{
std::optional<juce::ValueTree> read(std::string_view utf8, int maximumDepth);
}
