#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads a saved state's XML text: the root element's name and its children with their attributes, in
// document order. It takes what the plug-in writes and any well-formed document like it, and refuses
// everything else (nothing changes then).
//
// Saved state arrives from project files and presets anyone can hand a musician, so it is read
// without recursion and without the parts of XML a state never uses: a general parser may recurse once
// per nesting level (a deep document overflows the host's stack), expand entities of a document type
// declaration into elements, or decode attributes at whatever size they announce. Here a document type
// declaration is skipped and defines nothing, text and CDATA are skipped, only the five predefined
// entities and character references are known, elements below the root's children are checked but not
// kept, and a document nested deeper than `maximumDepth` is refused after at most one pass over its text.
namespace StateReader
{
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, references resolved

    // The attribute of that name (its last value where a document repeats it), or none.
    const std::string* attribute(std::string_view attributeName) const;
};

struct Document
{
    std::string root;
    std::vector<Element> children;
};

std::optional<Document> read(std::string_view utf8, int maximumDepth);
} // namespace StateReader
