#pragma once

// The host's end of the helper process that runs the system web view: starts it with posix_spawn
// (safe in a multithreaded host), talks to it over one socket on the helper's descriptor 3, and reads
// its frames on a thread of its own. Destroyed, it closes the socket (the helper leaves) and hands the
// process to the ChildReaper, so no thread waits for it here. Plain POSIX, no JUCE.

#include "WebViewFrames.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mavrisk::webview
{
class HelperProcess
{
public:
    // Both run on the reader thread. onFrame gets every well-formed frame in order; onEnd runs once
    // when the stream ends (the helper exited, closed its end, or sent garbage) but not when this
    // object closes it.
    using FrameHandler = std::function<void(Frame)>;
    using EndHandler = std::function<void()>;

    // Starts `executable` with the socket as descriptor 3 and no other inherited descriptor beyond
    // 0 to 2. Nothing when it cannot be started.
    static std::unique_ptr<HelperProcess> spawn(const std::string& executable, FrameHandler, EndHandler);

    // Talks over an already connected socket, with no process (tests).
    static std::unique_ptr<HelperProcess> adopt(int socket, FrameHandler, EndHandler);

    ~HelperProcess();

    // False when the helper is gone. Safe from any thread; never raises SIGPIPE.
    bool send(const FrameView& frame);

    // True once the stream has ended (onEnd has run or is about to). Any thread.
    bool hasEnded() const noexcept { return ended; }

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

private:
    HelperProcess(int socket, pid_t process, FrameHandler, EndHandler);
    void readLoop();

    int fd;
    pid_t pid;
    FrameHandler onFrame;
    EndHandler onEnd;
    std::atomic<bool> closing{false};
    std::atomic<bool> ended{false};
    std::mutex sendLock;
    std::thread reader;
};
} // namespace mavrisk::webview
