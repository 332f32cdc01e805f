/*
 * Wraps state text in a blob and unwraps it. wrap writes the magic number, a 32-bit little-endian
 * length, the text and a zero byte. text checks the magic number through isBlob, then bounds the
 * text by the stored length, the data's end and the first zero byte.
 */
#include "StateBlob.h"

#include <algorithm>

namespace StateBlob
{
namespace
{
void putLittleEndian(std::string& out, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        out += static_cast<char>((value >> (8 * byte)) & 0xff);
}

std::uint32_t littleEndianAt(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
} // namespace

std::string wrap(std::string_view text, std::optional<std::int32_t> length)
{
    std::string blob;
    // Four bytes of magic number, four of length and the closing zero: nine bytes beyond the text.
    blob.reserve(text.size() + 9);
    putLittleEndian(blob, magic);
    putLittleEndian(blob,
                    static_cast<std::uint32_t>(length.value_or(static_cast<std::int32_t>(text.size()))));
    blob.append(text);
    blob += '\0';
    return blob;
}

bool isBlob(const void* data, std::size_t size)
{
    return data != nullptr && size >= 4 && littleEndianAt(static_cast<const unsigned char*>(data)) == magic;
}

std::optional<std::string_view> text(const void* data, std::size_t size)
{
    if (!isBlob(data, size) || size <= 8)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Read as signed, so a field of 2^31 or more comes out negative and is refused along with 0.
    const auto length = static_cast<std::int32_t>(littleEndianAt(bytes + 4));
    if (length <= 0)
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes) + 8,
                          std::min(size - 8, static_cast<std::size_t>(length)));
    return text.substr(0, text.find('\0'));
}
} // namespace StateBlob
