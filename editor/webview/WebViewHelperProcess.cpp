/*
 * Starts the helper executable with one end of a Unix socket pair moved to descriptor 3 and the
 * arguments "--fd 3", or adopts a socket that is already connected. A reader thread receives
 * bytes, feeds them to a FrameReader and passes each complete frame to onFrame. When the stream
 * ends or breaks, it calls onEnd, unless the destructor caused the end. Sends from any thread are
 * serialized by a mutex. Destruction shuts the socket down, joins the reader, closes the socket
 * and hands the pid to ChildReaper.
 */
#include "WebViewHelperProcess.h"

#include "ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace mavrisk::webview
{
namespace
{
// The descriptor number the helper is told through "--fd"; its end of the socket pair is moved
// there.
constexpr int helperDescriptor = 3;

struct SpawnSetup
{
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};
} // namespace

std::unique_ptr<HelperProcess> HelperProcess::spawn(const std::string& executable, FrameHandler onFrame,
                                                    EndHandler onEnd)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;

    // The helper's end goes to descriptor 3 by dup2, which clears close-on-exec; it must not already
    // be 3, where dup2 would do nothing and close-on-exec would stay set.
    const int helperEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    close(ends[1]);
    if (helperEnd < 0)
    {
        close(ends[0]);
        return nullptr;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, helperEnd, helperDescriptor);
    // In the child, every descriptor above 3 is closed, so only the standard streams and the
    // socket carry over.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, helperDescriptor + 1);

    // A host may block or catch signals on its threads; the helper starts with the defaults.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string descriptorText = std::to_string(helperDescriptor);
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("--fd"), descriptorText.data(),
                    nullptr};
    pid_t pid = 0;
    const int result =
        posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv, environ);
    // Closed whether or not the spawn worked: from here the parent holds only ends[0].
    close(helperEnd);
    if (result != 0)
    {
        close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<HelperProcess>(
        new HelperProcess(ends[0], pid, std::move(onFrame), std::move(onEnd)));
}

std::unique_ptr<HelperProcess> HelperProcess::adopt(int socket, FrameHandler onFrame, EndHandler onEnd)
{
    // A pid of 0 marks that this object spawned no child of its own.
    return std::unique_ptr<HelperProcess>(new HelperProcess(socket, 0, std::move(onFrame), std::move(onEnd)));
}

HelperProcess::HelperProcess(int socket, pid_t process, FrameHandler frameHandler, EndHandler endHandler)
    : fd(socket), pid(process), onFrame(std::move(frameHandler)), onEnd(std::move(endHandler))
{
    // The thread is started last, after every member is set; onFrame and onEnd run on it.
    reader = std::thread([this] { readLoop(); });
}

HelperProcess::~HelperProcess()
{
    // This is set before shutdown so that the reader's end is not reported to onEnd.
    closing = true;
    shutdown(fd, SHUT_RDWR); // the reader's recv returns, and the helper sees its end close
    if (reader.joinable())
        reader.join();
    close(fd);
    ChildReaper::instance().reap(pid);
}

bool HelperProcess::send(const FrameView& frame)
{
    // writeFrame may need several sendmsg calls, so the lock keeps frames sent from two threads
    // from interleaving.
    std::lock_guard<std::mutex> lock(sendLock);
    return writeFrame(fd, frame);
}

void HelperProcess::readLoop()
{
    FrameReader frames;
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        frames.append(buffer, static_cast<std::size_t>(n));
        while (auto frame = frames.next())
            onFrame(std::move(*frame));
        // After a frame announced beyond maxFrameBytes, nothing more is read and the stream counts
        // as ended.
        if (frames.failed())
            break;
    }
    ended = true;
    // This runs once, on the reader thread, only when the peer closed or the stream failed.
    if (!closing && onEnd)
        onEnd();
}

} // namespace mavrisk::webview
