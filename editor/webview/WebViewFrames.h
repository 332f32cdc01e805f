#pragma once

// The wire format between the web-view component and its helper process. A frame is
//   u32 length of what follows | u8 type | u32 field count | per field: u32 length | bytes
// all little-endian. Fields are byte strings; numbers travel as decimal text. Plain C++, shared by
// both sides.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mavrisk::webview
{
enum class FrameType : std::uint8_t
{
    // host to helper
    init = 1,          // window id, width, height, native integration ("0"/"1"), user scripts...
    navigate = 2,      // url
    resize = 3,        // width, height
    evaluate = 4,      // request id, script
    resourceReply = 5, // request id, found ("0"/"1"), mime type, bytes

    // helper to host
    started = 64,         // (nothing): the view is embedded and shown
    resourceRequest = 65, // request id, path
    pageEvent = 66,       // JSON text {"eventId": ..., "payload": ...}
    evaluateResult = 67,  // request id, ok ("0"/"1"), JSON result or error message
};

struct Frame
{
    FrameType type{};
    std::vector<std::string> fields;
};

// Frames larger than this are refused: a peer that announces one is broken or hostile.
inline constexpr std::uint32_t maxFrameBytes = 64u * 1024u * 1024u;

std::string encodeFrame(const Frame& frame);

// Decodes the body of one frame (everything after its length); nothing when it is malformed.
std::optional<Frame> decodeFrameBody(std::string_view body);

// Collects bytes as they arrive and hands out complete frames in order.
class FrameReader
{
public:
    void append(const char* data, std::size_t size);

    // The next complete frame, if any; malformed frames are skipped.
    std::optional<Frame> next();

    // True once the peer announced a frame beyond maxFrameBytes: the stream cannot be trusted.
    bool failed() const noexcept { return broken; }

private:
    std::string buffer;
    std::size_t readPosition = 0;
    bool broken = false;
};
} // namespace mavrisk::webview
