#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The binary wrapper the plug-in saves its state in: the magic number (the bytes "VC2!"), the length of
// the text as a 32-bit little-endian number, the XML text, a zero byte.
namespace StateBlob
{
inline constexpr std::uint32_t magic = 0x21324356;

// The blob holding `text`, its length field saying `length` when given (a test's wrong one), else the
// text's length.
std::string wrap(std::string_view text, std::optional<std::int32_t> length = std::nullopt);

// Whether `data` starts as a blob does.
bool isBlob(const void* data, std::size_t size);

// The text inside a blob: up to the length it announces, the end of the data or a zero byte, whichever
// comes first; nothing when it is no blob (too short, another magic number, a length of 0 or less).
std::optional<std::string_view> text(const void* data, std::size_t size);
} // namespace StateBlob
