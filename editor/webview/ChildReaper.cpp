/*
 * reap() queues each child with a deadline `grace` from now and starts the worker with the first
 * child. The worker looks at every queued child each 10 ms, kills any that is past its deadline,
 * and sleeps without polling while none is queued.
 */
#include "ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace mavrisk::webview
{
namespace
{
// How often a child that has not left yet is looked at.
constexpr auto pollInterval = std::chrono::milliseconds(10);

// True once the child is waited for (or was never ours to wait for).
bool hasLeft(pid_t child)
{
    // waitpid gives the pid once the child is reaped, -1 for a pid that is not our child, and 0
    // while it runs; EINTR is retried, so only 0 keeps the child.
    pid_t result;
    do
        result = waitpid(child, nullptr, WNOHANG);
    while (result < 0 && errno == EINTR);
    return result != 0;
}

void killAndWait(pid_t child)
{
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

ChildReaper& ChildReaper::instance()
{
    static ChildReaper reaper;
    return reaper;
}

ChildReaper::~ChildReaper()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so that the worker's wait predicate cannot miss it.
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void ChildReaper::reap(pid_t child)
{
    // A zero or negative pid would make waitpid and kill act on process groups.
    if (child <= 0)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        children.emplace_back(child, std::chrono::steady_clock::now() + grace);
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
    }
    wake.notify_all();
}

void ChildReaper::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(children,
                      [now](const auto& entry)
                      {
                          const auto& [child, deadline] = entry;
                          if (hasLeft(child))
                              return true;
                          if (now < deadline)
                              return false;
                          killAndWait(child); // gone at once: the kill cannot be ignored
                          return true;
                      });
        // Stopping returns only once the list is empty, so each child still gets its full grace
        // before the destructor's join returns.
        if (children.empty() && stopping)
            return;
        if (children.empty())
            wake.wait(guard, [this] { return stopping || !children.empty(); });
        else
            wake.wait_for(guard, pollInterval);
    }
}
} // namespace mavrisk::webview
