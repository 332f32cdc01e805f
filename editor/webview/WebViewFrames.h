#pragma once

// The wire format between the web-view components of a process and their shared helper process. A
// frame is
//   u32 length of what follows | u8 type | u32 field count | per field: u32 length | bytes
// all little-endian. Fields are byte strings; numbers travel as decimal text. Every frame about one
// view starts with that view's id, which the host side gives and never reuses. Plain C++ and POSIX
// sockets, shared by both sides.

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
    // host to helper; sizes are in device pixels
    init = 1,          // view, window id, width, height, native integration ("0"/"1"), allowed origin,
                       // cover colour ("#rrggbb", or empty for none), user scripts...
    navigate = 2,      // view, url
    resize = 3,        // view, width, height
    evaluate = 4,      // view, request id ("0": nobody waits for the result, none is sent), script
    resourceReply = 5, // request id, found ("0"/"1"), mime type, bytes
    close = 6,         // view: the helper destroys it
    reveal = 7,        // view: its cover goes, and the page shows
    scale = 8,         // view, device pixels per CSS pixel ("2", "1.5"; 1 until sent)

    // helper to host
    started = 64,         // view: it is embedded and shown
    resourceRequest = 65, // view, request id, path
    pageEvent = 66,       // view, JSON text {"eventId": ..., "payload": ...}
    evaluateResult = 67,  // view, request id, ok ("0"/"1"), JSON result or error message
    viewGone = 68,        // view: its web process ended (a crash): it shows nothing any more
};

struct Frame
{
    FrameType type{};
    std::vector<std::string> fields;
};

// A frame whose fields are views of bytes held elsewhere, for sending: a page of megabytes goes out
// from where it lies instead of being copied into a frame first (on some machines every fresh copy of
// a page costs tens of milliseconds in page faults alone).
struct FrameView
{
    FrameType type{};
    std::vector<std::string_view> fields;

    FrameView(FrameType frameType, std::vector<std::string_view> frameFields);
    FrameView(const Frame& frame); // NOLINT(google-explicit-constructor): views of the frame's own fields
};

// Frames larger than this are refused: a peer that announces one is broken or hostile.
inline constexpr std::uint32_t maxFrameBytes = 64u * 1024u * 1024u;

std::string encodeFrame(const FrameView& frame);

// Writes a frame to a connected, blocking socket in one gathering write (more when a signal interrupts
// it or the frame has more pieces than one call takes), each field from where it lies. False when the
// peer is gone; never raises SIGPIPE.
bool writeFrame(int socket, const FrameView& frame);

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
    static constexpr std::size_t readSlack = 65536; // what both ends read at a time

    std::string buffer;
    std::size_t readPosition = 0;
    bool broken = false;
};
} // namespace mavrisk::webview
