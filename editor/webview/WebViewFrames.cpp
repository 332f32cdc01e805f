#include "WebViewFrames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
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

// A frame's bytes in order, as pieces to write one after another: the numbers go into `numbers`
// (which must outlive the pieces), each field is a piece of its own, uncopied.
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
} // namespace

FrameView::FrameView(FrameType frameType, std::vector<std::string_view> frameFields)
    : type(frameType), fields(std::move(frameFields))
{
}

FrameView::FrameView(const Frame& frame) : type(frame.type), fields(frame.fields.begin(), frame.fields.end())
{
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

bool writeFrame(int socket, const FrameView& frame)
{
    std::string numbers;
    const auto pieces = framePieces(frame, numbers);
    std::vector<iovec> parts;
    parts.reserve(pieces.size());
    for (const auto piece : pieces)
        parts.push_back({const_cast<char*>(piece.data()), piece.size()}); // only read from
    // Past `sent` bytes: whole pieces (empty ones too), then into the piece it stopped in.
    std::size_t first = 0;
    const auto skip = [&parts, &first](std::size_t sent)
    {
        while (first < parts.size() && sent >= parts[first].iov_len)
            sent -= parts[first++].iov_len;
        if (first < parts.size())
        {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
            parts[first].iov_len -= sent;
        }
    };
    skip(0);
    while (first < parts.size())
    {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        skip(static_cast<std::size_t>(n));
    }
    return true;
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
