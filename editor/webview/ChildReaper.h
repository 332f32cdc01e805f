#pragma once

// Waits for helper processes that have been told to leave, on a thread of its own, so that no host's UI
// thread ever waits for one: a child that has not left after the grace time is killed, and every child is
// waited for, so none stays behind as a process or a zombie. One per process, for as long as its code is
// loaded; as it goes (the code is unloaded, or the process ends) it still gives each child it waits for
// the rest of its grace time, so that a helper told to leave just before can leave in good order, which
// lets WebKit's processes leave with it. Plain POSIX, no JUCE.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mavrisk::webview
{
class ChildReaper
{
public:
    static constexpr auto grace = std::chrono::seconds(2);

    static ChildReaper& instance();

    // `child` has been told to leave (its socket closed); it is waited for from now on. Any thread.
    void reap(pid_t child);

    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    ChildReaper() = default;
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::pair<pid_t, Deadline>> children;
    bool stopping = false;
    std::thread worker; // started with the first child
};
} // namespace mavrisk::webview
