#pragma once

// The one helper process that runs the web views of every Mavrisk editor in a host process: the JUCE
// editor's, the LV2 UI's and the VST3 view's. Every view attaches to it and gets an id of its own; the
// helper starts when the first view needs it (or ahead of it, see prepare()), stays while any view is
// attached, and leaves a short while after the last one has gone, so that a host which destroys and
// re-creates an editor, or re-parents its window, does not pay for a new start. When the helper dies,
// every view is told and the next view to attach starts a new one.
//
// Frames arrive on the helper's reader thread and wait until the host's UI thread calls dispatch(), which
// hands each to its view there; arrivalDescriptor() turns readable while any wait, for a UI thread that
// watches descriptors. Everything but the lingering runs on the UI thread. Plain C++, no JUCE.

#include "WebViewFrames.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace mavrisk::webview
{
class HelperProcess;

class SharedHelper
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

    // How long the helper stays after the last view has gone.
    static constexpr auto linger = std::chrono::seconds(3);

    // The helper program's file name; the process's own helper is the one beside the binary this code is
    // linked into (the plug-in's shared object, or the application).
    static constexpr const char* helperFileName = "MavriskWebView";

    // The process's own, shared by every editor in it.
    static SharedHelper& instance();

    // One of its own that starts `executable` (tests).
    explicit SharedHelper(std::string executable);
    ~SharedHelper();
    SharedHelper(const SharedHelper&) = delete;
    SharedHelper& operator=(const SharedHelper&) = delete;

    // Starts the helper, if none runs, ahead of the first view: a view that attaches within the linger
    // time finds it (and WebKit's web process) started; otherwise it leaves as after the last view.
    void prepare();

    // The view's id, starting the helper when none runs; nothing, with the reason, when it cannot start.
    std::optional<std::string> attach(View& view, std::string& failure);
    void detach(const std::string& id);

    // False when the helper is gone.
    bool send(const FrameView& frame);

    // Hands every frame that has arrived to its view, and tells every view when the helper has ended.
    void dispatch();

    // Readable while frames wait for dispatch().
    int arrivalDescriptor() const noexcept { return arrivals; }

private:
    bool start(std::string& failure);
    void replaceIfEnded();
    void stopViews();
    void arrived(int fromHelper, std::optional<Frame> frame);
    void startLingering();
    void stopLingering();
    void lingerThenStop();

    const std::string executable;
    const int arrivals; // an eventfd, counting the entries of `waiting`

    std::mutex helperLock; // the helper, between the UI thread and the lingering thread
    std::unique_ptr<HelperProcess> helper;
    int generation = 0; // of the running helper; frames and endings of an earlier one are ignored

    std::mutex waitingLock;
    std::deque<std::pair<int, std::optional<Frame>>> waiting; // a frame, or nothing for "it ended"

    std::map<std::string, View*> views;
    std::uint64_t nextViewId = 1;

    std::condition_variable lingerWake;
    bool lingerCancelled = false;
    std::thread lingering;
};
} // namespace mavrisk::webview
