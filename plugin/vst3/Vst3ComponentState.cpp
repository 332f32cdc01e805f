#include "Vst3ComponentState.h"

#include "PluginState.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Vst3ComponentState
{
namespace
{
constexpr std::string_view trailerMark = "JUCEPrivateData";
constexpr std::string_view bypassName = "Bypass";
// A serialised value's type byte for false and true.
constexpr unsigned char falseMarker = 3;
constexpr unsigned char trueMarker = 2;

void appendLittleEndian64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A tree named "JUCEPrivateData" with one property: its name, a compressed count (a byte count, then
// that many little-endian bytes), the property's name, the size of its value, the value, no children.
std::string privateTree(bool bypass)
{
    std::string tree(trailerMark);
    tree += '\0';
    tree += "\x01\x01";
    tree += bypassName;
    tree += '\0';
    tree += "\x01\x01";
    tree += static_cast<char>(bypass ? trueMarker : falseMarker);
    tree += '\0';
    return tree;
}

// The bypass in a private tree: the byte after its name, a one-byte size of one, and a boolean.
std::optional<bool> bypassIn(std::string_view tree)
{
    std::string named(bypassName);
    named += '\0';
    const auto at = tree.find(named);
    if (at == std::string_view::npos || at + named.size() + 3 > tree.size())
        return std::nullopt;
    const auto* value = reinterpret_cast<const unsigned char*>(tree.data() + at + named.size());
    if (value[0] != 1 || value[1] != 1 || (value[2] != trueMarker && value[2] != falseMarker))
        return std::nullopt;
    return value[2] == trueMarker;
}
} // namespace

std::string write(std::span<const float> values, bool bypass, const PluginState::Shape& shape)
{
    std::string state = PluginState::write(values, shape);
    const std::string tree = privateTree(bypass);
    appendLittleEndian64(state, 0);
    state += tree;
    appendLittleEndian64(state, tree.size());
    state += trailerMark;
    return state;
}

Restored read(const void* data, std::size_t size)
{
    Restored restored;
    restored.state = PluginState::read(data, size);

    const std::string_view bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    const std::size_t footer = sizeof(std::uint64_t) + trailerMark.size();
    if (bytes.size() < footer || !bytes.ends_with(trailerMark))
        return restored;
    std::uint64_t treeSize = 0;
    for (int i = 7; i >= 0; --i)
        treeSize = (treeSize << 8) |
                   static_cast<unsigned char>(bytes[bytes.size() - footer + static_cast<std::size_t>(i)]);
    // The tree and the eight zero bytes before it lie within the state, or the trailer is not one.
    if (treeSize > bytes.size() - footer - sizeof(std::uint64_t))
        return restored;
    const auto treeStart = bytes.size() - footer - static_cast<std::size_t>(treeSize);
    restored.bypass = bypassIn(bytes.substr(treeStart, static_cast<std::size_t>(treeSize)));
    return restored;
}
} // namespace Vst3ComponentState
