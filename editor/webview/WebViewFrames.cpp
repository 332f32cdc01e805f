#include "WebViewFrames.h"

#include <cstring>

namespace mavrisk::webview
{
namespace
{
void putU32(std::string& out, std::uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v & 0xffu), static_cast<char>((v >> 8) & 0xffu),
                           static_cast<char>((v >> 16) & 0xffu), static_cast<char>((v >> 24) & 0xffu)};
    out.append(bytes, 4);
}

std::optional<std::uint32_t> getU32(std::string_view in, std::size_t& position)
{
    if (in.size() - position < 4)
        return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[position + static_cast<std::size_t>(i)]);
    position += 4;
    return v;
}
} // namespace

std::string encodeFrame(const Frame& frame)
{
    std::string body;
    body.push_back(static_cast<char>(frame.type));
    putU32(body, static_cast<std::uint32_t>(frame.fields.size()));
    for (const auto& field : frame.fields)
    {
        putU32(body, static_cast<std::uint32_t>(field.size()));
        body += field;
    }
    std::string out;
    out.reserve(body.size() + 4);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    return out;
}

std::optional<Frame> decodeFrameBody(std::string_view body)
{
    if (body.empty())
        return std::nullopt;
    Frame frame;
    frame.type = static_cast<FrameType>(static_cast<unsigned char>(body[0]));
    std::size_t position = 1;
    const auto count = getU32(body, position);
    // Every field needs at least its 4-byte length: a larger count cannot be honest.
    if (!count || *count > (body.size() - position) / 4)
        return std::nullopt;
    frame.fields.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        const auto length = getU32(body, position);
        if (!length || *length > body.size() - position)
            return std::nullopt;
        frame.fields.emplace_back(body.substr(position, *length));
        position += *length;
    }
    if (position != body.size())
        return std::nullopt;
    return frame;
}

void FrameReader::append(const char* data, std::size_t size)
{
    // Drop what was consumed before growing, so a long session does not keep every byte it read.
    if (readPosition > 0 && readPosition >= buffer.size() / 2)
    {
        buffer.erase(0, readPosition);
        readPosition = 0;
    }
    buffer.append(data, size);
}

std::optional<Frame> FrameReader::next()
{
    while (!broken)
    {
        const std::string_view pending(buffer.data() + readPosition, buffer.size() - readPosition);
        std::size_t position = 0;
        const auto length = getU32(pending, position);
        if (!length)
            return std::nullopt;
        if (*length > maxFrameBytes)
        {
            broken = true;
            return std::nullopt;
        }
        if (pending.size() - position < *length)
            return std::nullopt;
        readPosition += position + *length;
        if (auto frame = decodeFrameBody(pending.substr(position, *length)))
            return frame;
    }
    return std::nullopt;
}
} // namespace mavrisk::webview
