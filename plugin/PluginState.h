#pragma once

#include "StateReader.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The plug-in's saved state, as every format stores it: a blob (StateBlob) holding one line of XML,
//   <?xml version="1.0" encoding="UTF-8"?> <Mavrisk><PARAM id="/Mavrisk/1-1/Prob" value="0.0"/>…</Mavrisk>
// with one PARAM per host parameter in byte order of its path and each value in its own units, written
// as every release has written them, so sessions and presets move between releases and formats.
namespace PluginState
{
// The shape of a restored state, kept so that saving it again keeps what this release does not know (a
// later release's parameters, notes of a host): its root's name and its elements in order, their
// attributes as they came (what they held inside is not kept). Empty for a fresh plug-in.
struct Shape
{
    std::string root;
    std::vector<StateReader::Element> elements;
};

// The state of a plug-in whose parameters hold these values (hostParameters() order, own units): after a
// restore, in the shape it came in, every element of a parameter of ours holding its value and the
// parameters it lacked appended in byte order of their paths.
std::string write(std::span<const float> values, const Shape& shape = {});

struct Restored
{
    // Parameter by parameter in hostParameters() order: the value in own units the state sets (to be
    // clamped and snapped as any host setting is), or nothing where it leaves the parameter as it is (no
    // element names it, or its value reads as NaN). An element without a value sets the default; where
    // several name one parameter, the last counts.
    std::vector<std::optional<float>> values;
    Shape shape;
};

// Nothing when the data is no state of ours: nothing changes then.
std::optional<Restored> read(const void* data, std::size_t size);

// A saved number as the state's writer has always formatted it (17 significant digits at most, a
// trailing ".0" on whole numbers): "0.0", "120.0", "0.300000011920929".
std::string formatNumber(double value);

// A saved number as it has always been read: leading blanks, a sign, digits with an optional fraction
// and exponent, or "nan"/"inf"; what follows a number is ignored, and text with no number reads as 0.
double parseNumber(std::string_view text);
} // namespace PluginState
