#pragma once

// The web-view helper process shared by every Mavrisk LV2 UI of a host process. It starts with the first
// UI that needs it, stays while any UI is attached, and leaves a short while after the last one has gone
// (a host that closes and reopens a UI reuses it). Frames arrive on the helper's reader thread and wait
// until the host's UI thread calls dispatch() (each UI does, from its idle call), which hands every frame
// to its view there. When the helper dies, every view is told and the next to attach starts a new one.
// Everything but the lingering runs on the host's UI thread.

#include "WebViewFrames.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mavrisk::webview
{
class HelperProcess;

class Lv2SharedHelper
{
public:
    class View
    {
    public:
        virtual ~View() = default;
        // A frame about this view, its id taken off.
        virtual void handleFrame(Frame frame) = 0;
        // The helper ended: the view shows nothing any more and is detached.
        virtual void helperStopped() = 0;
    };

    static constexpr auto linger = std::chrono::seconds(3);

    static Lv2SharedHelper& instance();

    // The view's id, starting `executable` when no helper runs; nothing, with the reason, when it cannot.
    std::optional<std::string> attach(View& view, const std::string& executable, std::string& failure);
    void detach(const std::string& id);
    // False when the helper is gone.
    bool send(const FrameView& frame);
    void dispatch();

    ~Lv2SharedHelper();

private:
    Lv2SharedHelper() = default;
    void stopLingering();
    void lingerThenStop();

    std::mutex helperLock; // the helper pointer, between the UI thread and the lingering thread
    std::unique_ptr<HelperProcess> helper;
    int generation = 0;

    std::mutex queueLock;
    std::deque<std::pair<int, std::optional<Frame>>> arrived; // a frame, or nothing for "it ended"

    std::map<std::string, View*> views;
    std::uint64_t nextViewId = 1;

    std::condition_variable lingerWake;
    bool lingerCancelled = false;
    std::thread lingering;
};
} // namespace mavrisk::webview
