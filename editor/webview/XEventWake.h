#pragma once

struct _XDisplay;

namespace mavrisk::webview
{
// JUCE reads its X connection only when the connection's socket turns readable. A round trip made
// anywhere else (a visibility poll, embedding a view, JUCE's own checks of a window) reads whatever
// events have arrived into Xlib's queue, where they wait unseen until some later event wakes the
// socket: on a quiet display, the request to map a newly embedded view waited that way for many
// seconds, and the editor stayed blank. When events wait, an event sent to a window of JUCE's
// connection wakes the socket, and JUCE reads them all (and ignores the wake). It goes through a
// connection of our own: sent through JUCE's, the very flush that sends it would read it back into
// the queue. The window is one of ours, unmapped, so no host can destroy it under the wake.
class XEventWake
{
public:
    XEventWake() = default;
    ~XEventWake();
    XEventWake(const XEventWake&) = delete;
    XEventWake& operator=(const XEventWake&) = delete;

    void wakeIfEventsWait();

    // The window the wakes are sent to (0 before the first).
    unsigned long window() const noexcept { return wakeWindow; }

private:
    _XDisplay* connection = nullptr; // opened the first time events wait
    bool connectionFailed = false;
    unsigned long wakeWindow = 0;
    unsigned long messageType = 0;
};
} // namespace mavrisk::webview
