/*
 * Runs one helper process for the whole host process and routes its frames to views by id. The
 * helper's callbacks only queue frames tagged with its generation. dispatch, on the UI thread,
 * drops the frames of older helpers and hands the rest to their views. Detaching the last view
 * starts a thread that stops the helper once the linger ends, unless an attach cancels it first.
 */
#include "Lv2SharedHelper.h"

#include "WebViewHelperProcess.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

namespace mavrisk::webview
{
Lv2SharedHelper& Lv2SharedHelper::instance()
{
    static Lv2SharedHelper shared;
    return shared;
}

Lv2SharedHelper::~Lv2SharedHelper()
{
    stopLingering();
    std::lock_guard<std::mutex> lock(helperLock);
    helper.reset();
}

std::optional<std::string> Lv2SharedHelper::attach(View& view, const std::string& executable,
                                                   std::string& failure)
{
    // Cancels a pending stop, so a UI reopened within the linger reuses the running helper.
    stopLingering();
    std::lock_guard<std::mutex> lock(helperLock);
    if (helper == nullptr)
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
        {
            failure = "The editor needs an X11 display (DISPLAY is not set).";
            return std::nullopt;
        }
        if (access(executable.c_str(), X_OK) != 0)
        {
            failure = "The editor's web view is missing: " + executable;
            return std::nullopt;
        }
        // Each new helper gets a new generation, and its callbacks capture it so that entries from
        // a replaced helper can be told apart.
        const int thisHelper = ++generation;
        helper = HelperProcess::spawn(
            executable,
            [this, thisHelper](Frame frame)
            {
                std::lock_guard<std::mutex> queued(queueLock);
                arrived.emplace_back(thisHelper, std::move(frame));
            },
            [this, thisHelper]
            {
                std::lock_guard<std::mutex> queued(queueLock);
                arrived.emplace_back(thisHelper, std::nullopt);
            });
        if (helper == nullptr)
        {
            failure = "The editor's web view could not be started.";
            return std::nullopt;
        }
    }
    // Ids count up from 1 and are never reused, so a late frame for a closed view matches no
    // entry.
    auto id = std::to_string(nextViewId++);
    views[id] = &view;
    return id;
}

void Lv2SharedHelper::detach(const std::string& id)
{
    views.erase(id);
    if (!views.empty())
        return;
    stopLingering();
    lingerCancelled = false;
    lingering = std::thread([this] { lingerThenStop(); });
}

bool Lv2SharedHelper::send(const FrameView& frame)
{
    std::lock_guard<std::mutex> lock(helperLock);
    return helper != nullptr && helper->send(frame);
}

void Lv2SharedHelper::dispatch()
{
    std::deque<std::pair<int, std::optional<Frame>>> frames;
    {
        std::lock_guard<std::mutex> queued(queueLock);
        // Swapping under the queue lock keeps the reader thread's wait short, and views are then
        // called with no lock held.
        frames.swap(arrived);
    }
    for (auto& [fromHelper, frame] : frames)
    {
        if (fromHelper != generation)
            continue; // from a helper that has been replaced
        // An empty entry means the helper ended: it is dropped, the generation moves on so its
        // later entries are skipped, and every view is told and forgotten.
        if (!frame)
        {
            {
                std::lock_guard<std::mutex> lock(helperLock);
                helper.reset();
            }
            ++generation;
            for (const auto& [id, view] : std::exchange(views, {}))
                view->helperStopped();
            continue;
        }
        if (frame->fields.empty())
            continue;
        const auto view = views.find(frame->fields.front());
        if (view == views.end())
            continue; // a view that has gone meanwhile
        // The first field names the view; the view gets the frame without it.
        frame->fields.erase(frame->fields.begin());
        view->second->handleFrame(std::move(*frame));
    }
}

void Lv2SharedHelper::stopLingering()
{
    {
        std::lock_guard<std::mutex> lock(helperLock);
        lingerCancelled = true;
    }
    lingerWake.notify_all();
    if (lingering.joinable())
        lingering.join();
}

// Closing the socket makes the helper and its WebKit processes leave.
void Lv2SharedHelper::lingerThenStop()
{
    std::unique_lock<std::mutex> lock(helperLock);
    // wait_for returns false only when the linger ran out uncancelled; then the helper is reset
    // while the lock is still held.
    if (!lingerWake.wait_for(lock, linger, [this] { return lingerCancelled; }))
        helper.reset();
}
} // namespace mavrisk::webview
