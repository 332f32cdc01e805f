#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WebBrowserComponent.h"

#include "HelperDispatch.h"

#include <algorithm>
#include <cstdlib>

#include <dlfcn.h>
#include <utility>

namespace mavrisk
{
using webview::Frame;
using webview::FrameType;

namespace
{
juce::String fieldText(const std::string& field)
{
    return juce::String::fromUTF8(field.data(), static_cast<int>(field.size()));
}

std::optional<std::int64_t> parseId(const std::string& text)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}
} // namespace

WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent(Options{})
{
}

WebBrowserComponent::WebBrowserComponent(const Options& o) : options(o)
{
    setOpaque(true);
    // The helper and WebKit's web process start now, while the host still builds its window.
    webview::SharedHelper::instance().prepare();
    webview::HelperDispatch::watch();
    startTimer(startPollMilliseconds);
}

WebBrowserComponent::~WebBrowserComponent()
{
    stopTimer();
    releaseView();
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return "juce://juce.backend/";
}

void WebBrowserComponent::goToURL(const juce::String& url)
{
    currentUrl = url;
    send({FrameType::navigate, {url.toStdString()}});
}

void WebBrowserComponent::evaluateJavascript(const juce::String& script, EvaluationCallback callback)
{
    // Request 0 asks for no result: nobody waits for one.
    const auto id = callback ? nextEvaluationId++ : 0;
    if (callback)
        pendingEvaluations[id] = std::move(callback);
    if (!send({FrameType::evaluate, {std::to_string(id), script.toStdString()}}))
    {
        if (auto pending = pendingEvaluations.extract(id))
            pending.mapped()(
                EvaluationResult({EvaluationResult::Error::Type::unknown, "the web view is not running"}));
    }
}

void WebBrowserComponent::emitEventIfBrowserIsVisible(const juce::Identifier& eventId,
                                                      const juce::var& object)
{
    if (!isShowing())
        return;
    const auto payload = juce::JSON::toString(object, true);
    evaluateJavascript("window.__JUCE__.backend.emitByBackend(" + juce::JSON::toString(eventId.toString()) +
                       ", " + juce::JSON::toString(payload) + ");");
}

void WebBrowserComponent::revealPage()
{
    coveredSince = 0;
    send({FrameType::reveal, {}});
}

void WebBrowserComponent::paint(juce::Graphics& g)
{
    g.fillAll(options.coverColour.value_or(juce::Colours::black));
    if (failure.isNotEmpty())
    {
        g.setColour(juce::Colour(0xffe8d9b8));
        g.setFont(15.0f);
        g.drawFittedText(failure, getLocalBounds().reduced(24), juce::Justification::centred, 4);
    }
}

void WebBrowserComponent::resized()
{
    // An X window cannot be empty (the server answers BadValue, which ends a host without an X error
    // handler): an empty component keeps a 1-pixel one.
    if (embed != nullptr)
        embed->setBounds(
            getLocalBounds().withWidth(std::max(1, getWidth())).withHeight(std::max(1, getHeight())));
    if (viewId)
        sendSize();
}

// The helper takes sizes in device pixels, and draws the page at JUCE's scale for this component (the
// desktop's, times the one a JUCE application sets for itself).
float WebBrowserComponent::deviceScale() const
{
    return static_cast<float>(juce::Component::getApproximateScaleFactorForComponent(this));
}

std::string WebBrowserComponent::devicePixels(int pixels) const
{
    return std::to_string(std::max(1, juce::roundToInt(static_cast<float>(pixels) * deviceScale())));
}

void WebBrowserComponent::sendSize()
{
    send({FrameType::resize, {devicePixels(getWidth()), devicePixels(getHeight())}});
    sendScale();
}

void WebBrowserComponent::sendScale()
{
    sentScale = deviceScale();
    send({FrameType::scale, {juce::String(sentScale).toStdString()}});
}

// A new view in the shared helper, embedded in a window of this component.
void WebBrowserComponent::startView()
{
    std::string reason;
    embed = std::make_unique<juce::XEmbedComponent>(true, false);
    embed->setBounds(getLocalBounds()); // before it has a window: an empty X window is an error
    addAndMakeVisible(*embed);
    if (options.coverColour)
        paintHostWindow(*options.coverColour);
    viewId = webview::SharedHelper::instance().attach(*this, reason);
    if (!viewId)
        return fail(fieldText(reason));

    const auto cover =
        options.coverColour
            ? std::string("#").append(options.coverColour->toDisplayString(false).toStdString())
            : std::string();
    Frame init{FrameType::init,
               {std::to_string(embed->getHostWindowID()), devicePixels(getWidth()), devicePixels(getHeight()),
                options.nativeIntegration ? "1" : "0",
                options.allowedOrigin.value_or(juce::String()).toStdString(), cover}};
    for (const auto& script : options.userScripts)
        init.fields.push_back(script.toStdString());
    send(std::move(init));
    sendScale();
    if (currentUrl.isNotEmpty())
        send({FrameType::navigate, {currentUrl.toStdString()}});
    coveredSince = options.coverColour ? std::max<std::uint32_t>(1, juce::Time::getMillisecondCounter()) : 0;
    startTimer(visibilityPollMilliseconds);
}

// JUCE leaves the window that holds the view without a background: until the view covers it, it would show
// whatever lay there before. JUCE's table of Xlib functions lacks the one that sets it, so it comes from the
// Xlib JUCE has loaded.
void WebBrowserComponent::paintHostWindow(juce::Colour colour)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (display == nullptr || xlib == nullptr)
        return;
    using SetBackground = int (*)(::Display*, ::Window, unsigned long);
    const auto setBackground = reinterpret_cast<SetBackground>(dlsym(xlib, "XSetWindowBackground"));
    if (setBackground != nullptr)
    {
        const auto window = static_cast<::Window>(embed->getHostWindowID());
        juce::XWindowSystemUtilities::ScopedXLock lock;
        setBackground(display, window, colour.getARGB() & 0xffffffu);
        juce::X11Symbols::getInstance()->xClearArea(display, window, 0, 0, 0, 0, False);
    }
    dlclose(xlib);
}

// The view goes from the shared helper. Its window first leaves ours, while it still exists.
void WebBrowserComponent::releaseView()
{
    embed.reset();
    coveredSince = 0;
    if (viewId)
    {
        send({FrameType::close, {}});
        webview::SharedHelper::instance().detach(*viewId);
        viewId.reset();
    }
    running = false;
    for (auto& [id, callback] : std::exchange(pendingEvaluations, {}))
        callback(EvaluationResult({EvaluationResult::Error::Type::unknown, "the web view is not running"}));
}

// Whether the view can be seen: the component shows, and the window it is in is mapped with all its
// ancestors (a host that hides an editor window instead of closing it unmaps its own window, and tells
// the editor nothing else).
bool WebBrowserComponent::isOnScreen() const
{
    if (!isShowing())
        return false;
    auto* peer = getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return true;
    XWindowAttributes attributes{};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes(
               display, reinterpret_cast<::Window>(peer->getNativeHandle()), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void WebBrowserComponent::timerCallback()
{
    followVisibility();
    // A scale change that leaves the component's size in JUCE's pixels alone.
    if (viewId && deviceScale() != sentScale)
        sendSize();
    if (coveredSince != 0 && running &&
        juce::Time::getMillisecondCounter() - coveredSince >=
            static_cast<std::uint32_t>(revealTimeoutMilliseconds))
    {
        revealPage();
        if (options.revealedByTimeout)
            options.revealedByTimeout();
    }
    // This poll's round trips, and those of embedding a view, may have left X events waiting.
    xEventWake.wakeIfEventsWait();
}

// Starts the view once the component shows at a real size (a view embedded before its window has its
// size keeps the size it was embedded at), gives it back after the grace period while hidden, and
// starts it again when shown: the page then loads anew and the host sends it everything again.
void WebBrowserComponent::followVisibility()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (isOnScreen())
    {
        hiddenSince = 0;
        if (!viewId && failure.isEmpty() && !getLocalBounds().isEmpty())
            startView();
        return;
    }
    if (!viewId)
        return;
    if (hiddenSince == 0)
        hiddenSince = now;
    const auto grace = options.keepPageLoaded ? hiddenGraceMilliseconds : 0;
    if (now - hiddenSince >= static_cast<std::uint32_t>(grace))
        releaseView();
}

bool WebBrowserComponent::send(Frame frame)
{
    if (!viewId)
        return false;
    frame.fields.insert(frame.fields.begin(), *viewId);
    return webview::SharedHelper::instance().send(frame);
}

void WebBrowserComponent::fail(const juce::String& reason)
{
    stopTimer();
    releaseView();
    failure = reason;
    repaint();
}

void WebBrowserComponent::helperStopped()
{
    viewId.reset(); // the helper has detached every view already
    fail("The editor's web view stopped.");
}

void WebBrowserComponent::handleFrame(Frame frame)
{
    switch (frame.type)
    {
    case FrameType::started:
        running = true;
        return;
    case FrameType::resourceRequest:
        return handleResourceRequest(frame);
    case FrameType::pageEvent:
        if (frame.fields.size() == 1)
            handlePageEvent(frame.fields[0]);
        return;
    case FrameType::evaluateResult:
        return handleEvaluateResult(frame);
    case FrameType::viewGone:
        return fail("The editor's web view stopped.");
    case FrameType::init:
    case FrameType::navigate:
    case FrameType::resize:
    case FrameType::evaluate:
    case FrameType::resourceReply:
    case FrameType::close:
    case FrameType::reveal:
    case FrameType::scale:
    default:
        return; // not for the host, or unknown: ignored, never trusted
    }
}

void WebBrowserComponent::handlePageEvent(const std::string& json)
{
    if (options.eventTextListener)
        options.eventTextListener(json);
    if (options.eventListeners.empty())
        return;
    const auto message = juce::JSON::parse(fieldText(json));
    const auto* object = message.getDynamicObject();
    if (object == nullptr || !object->getProperty("eventId").isString())
        return;
    const auto eventId = object->getProperty("eventId").toString();
    for (const auto& [id, listener] : options.eventListeners)
        if (id.toString() == eventId && listener)
            listener(object->getProperty("payload"));
}

void WebBrowserComponent::handleResourceRequest(const Frame& frame)
{
    if (frame.fields.size() != 2 || !parseId(frame.fields[0]))
        return;
    std::optional<Resource> resource;
    if (options.resourceProvider)
        resource = options.resourceProvider(fieldText(frame.fields[1]));
    // Request ids belong to the helper, not to a view: the reply goes without the view's id.
    auto& helper = webview::SharedHelper::instance();
    if (!resource)
    {
        helper.send({FrameType::resourceReply, {frame.fields[0], "0", "", ""}});
        return;
    }
    const std::string mimeType = resource->mimeType.toStdString();
    const std::string_view bytes(reinterpret_cast<const char*>(resource->data.data()), resource->data.size());
    helper.send({FrameType::resourceReply, {frame.fields[0], "1", mimeType, bytes}});
}

void WebBrowserComponent::handleEvaluateResult(const Frame& frame)
{
    if (frame.fields.size() != 3)
        return;
    const auto id = parseId(frame.fields[0]);
    if (!id)
        return;
    auto pending = pendingEvaluations.extract(*id);
    if (pending.empty())
        return;
    if (frame.fields[1] != "1")
    {
        pending.mapped()(EvaluationResult(
            {EvaluationResult::Error::Type::javascriptException, fieldText(frame.fields[2])}));
        return;
    }
    const auto text = fieldText(frame.fields[2]);
    pending.mapped()(EvaluationResult(text.isEmpty() ? juce::var() : juce::JSON::fromString(text)));
}
} // namespace mavrisk
