#include "WebViewFrames.h"

#include <cstring>
#include <utility>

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

FrameView::FrameView(FrameType frameType, std::vector<std::string_view> frameFields)
    : type(frameType), fields(std::move(frameFields))
{
}

FrameView::FrameView(const Frame& frame) : type(frame.type), fields(frame.fields.begin(), frame.fields.end())
{
}

std::vector<std::string_view> framePieces(const FrameView& frame, std::string& numbers)
{
    std::size_t bodySize = 1 + 4;
    for (const auto field : frame.fields)
        bodySize += 4 + field.size();
    // Every number is written before a view of it is taken: the string never moves under the views.
    numbers.clear();
    putU32(numbers, static_cast<std::uint32_t>(bodySize));
    numbers.push_back(static_cast<char>(frame.type));
    putU32(numbers, static_cast<std::uint32_t>(frame.fields.size()));
    for (const auto field : frame.fields)
        putU32(numbers, static_cast<std::uint32_t>(field.size()));

    const std::string_view all(numbers);
    std::vector<std::string_view> pieces;
    pieces.reserve(1 + 2 * frame.fields.size());
    pieces.push_back(all.substr(0, 9)); // length, type, field count
    for (std::size_t i = 0; i < frame.fields.size(); ++i)
    {
        pieces.push_back(all.substr(9 + 4 * i, 4));
        pieces.push_back(frame.fields[i]);
    }
    return pieces;
}

std::string encodeFrame(const FrameView& frame)
{
    std::string numbers;
    const auto pieces = framePieces(frame, numbers);
    std::size_t size = 0;
    for (const auto piece : pieces)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (const auto piece : pieces)
        out += piece;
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
    // Room for the whole of a large frame at once, instead of doubling towards it copy after copy, and
    // for one read more: the read that ends the frame may bring the start of the next.
    const std::string_view pending(buffer.data() + readPosition, buffer.size() - readPosition);
    std::size_t position = 0;
    if (const auto length = getU32(pending, position); length && *length <= maxFrameBytes)
        buffer.reserve(readPosition + position + *length + readSlack);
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
