#include "SharedHelper.h"

#include "WebBrowserComponent.h"
#include "WebViewHelperProcess.h"

#include <cstdlib>
#include <utility>

namespace mavrisk::webview
{
JUCE_IMPLEMENT_SINGLETON(SharedHelper)

SharedHelper::SharedHelper() = default;

SharedHelper::~SharedHelper()
{
    stopTimer();
    helper.reset();
    clearSingletonInstance();
}

void SharedHelper::prepare()
{
    juce::String failure; // the view that attaches reports it
    if (helper == nullptr && start(failure) && views.empty())
        startTimer(lingerMilliseconds);
}

std::optional<std::string> SharedHelper::attach(View& view, juce::String& failure)
{
    if (helper == nullptr && !start(failure))
        return std::nullopt;
    stopTimer();
    auto id = std::to_string(nextViewId++);
    views[id] = &view;
    return id;
}

void SharedHelper::detach(const std::string& id)
{
    views.erase(id);
    if (views.empty() && helper != nullptr)
        startTimer(lingerMilliseconds);
}

bool SharedHelper::send(const FrameView& frame)
{
    return helper != nullptr && helper->send(frame);
}

bool SharedHelper::start(juce::String& failure)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        failure = "The editor needs an X11 display (DISPLAY is not set).";
        return false;
    }
    const auto executable = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                .getSiblingFile(WebBrowserComponent::helperFileName);
    if (!executable.existsAsFile())
    {
        failure = "The editor's web view is missing:\n" + executable.getFullPathName();
        return false;
    }

    // Frames arrive on the helper's reader thread; they are handled on the message thread, by whatever
    // instance then exists and only while this helper is the one running.
    const int thisHelper = ++generation;
    auto onFrame = [thisHelper](Frame frame)
    {
        juce::MessageManager::callAsync(
            [thisHelper, frame = std::move(frame)]() mutable
            {
                if (auto* shared = getInstanceWithoutCreating())
                    shared->route(thisHelper, std::move(frame));
            });
    };
    auto onEnd = [thisHelper]
    {
        juce::MessageManager::callAsync(
            [thisHelper]
            {
                if (auto* shared = getInstanceWithoutCreating())
                    shared->stopped(thisHelper);
            });
    };
    helper = HelperProcess::spawn(executable.getFullPathName().toStdString(), onFrame, onEnd);
    if (helper == nullptr)
    {
        failure = "The editor's web view could not be started.";
        return false;
    }
    return true;
}

void SharedHelper::route(int fromHelper, Frame frame)
{
    if (fromHelper != generation || frame.fields.empty())
        return;
    const auto view = views.find(frame.fields.front());
    if (view == views.end())
        return; // a view that has gone meanwhile
    frame.fields.erase(frame.fields.begin());
    view->second->handleFrame(std::move(frame));
}

void SharedHelper::stopped(int fromHelper)
{
    if (fromHelper != generation || helper == nullptr)
        return;
    helper.reset();
    stopTimer();
    const auto attached = std::exchange(views, {});
    for (const auto& [id, view] : attached)
        view->helperStopped();
}

void SharedHelper::timerCallback()
{
    stopTimer();
    if (views.empty())
        helper.reset(); // closes the socket: the helper and its WebKit processes leave
}
} // namespace mavrisk::webview
