#pragma once

// The one helper process that runs the web views of this plug-in in its host process. Every web view
// attaches to it and gets an id of its own; the helper starts when the first view needs it, stays while
// any view is attached, and leaves a short while after the last one has gone (so that a host which
// destroys and re-creates an editor, or re-parents its window, does not pay for a new start). Frames
// from the helper reach their view on the message thread; when the helper dies, every view is told and
// the next view to attach starts a new one. Message thread only.

#include "WebViewFrames.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mavrisk::webview
{
class HelperProcess;

class SharedHelper final : private juce::Timer, public juce::DeletedAtShutdown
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
    static constexpr int lingerMilliseconds = 3000;

    // Starts the helper, if none runs, ahead of the first view: a view that attaches within the linger time
    // finds it (and WebKit's web process) started; otherwise it leaves as after the last view.
    void prepare();

    // The view's id, starting the helper when none runs; nothing, with the reason, when it cannot start.
    std::optional<std::string> attach(View& view, juce::String& failure);
    void detach(const std::string& id);

    // False when the helper is gone.
    bool send(const FrameView& frame);

    ~SharedHelper() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(SharedHelper)

private:
    SharedHelper();
    bool start(juce::String& failure);
    void route(int generation, Frame frame);
    void stopped(int generation);
    void timerCallback() override;

    std::unique_ptr<HelperProcess> helper;
    int generation = 0; // of the running helper; frames and endings of an earlier one are ignored
    std::map<std::string, View*> views;
    std::uint64_t nextViewId = 1;
};
} // namespace mavrisk::webview
