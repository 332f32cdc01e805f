#include "WebBrowserComponent.h"

#include "WebViewHelperProcess.h"

#include <cstdlib>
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

WebBrowserComponent::WebBrowserComponent(const Options& o)
    : options(o), self(std::make_shared<WebBrowserComponent*>(this))
{
    setOpaque(true);
}

WebBrowserComponent::~WebBrowserComponent()
{
    self.reset();   // frames still queued for the message thread now find nobody
    embed.reset();  // hands the view's window back while it still exists
    helper.reset(); // closes the socket; the helper and its WebKit processes leave
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return "juce://juce.backend/";
}

void WebBrowserComponent::goToURL(const juce::String& url)
{
    currentUrl = url;
    if (helper != nullptr)
        send({FrameType::navigate, {url.toStdString()}});
}

void WebBrowserComponent::evaluateJavascript(const juce::String& script, EvaluationCallback callback)
{
    const auto id = nextEvaluationId++;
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

void WebBrowserComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff08161c));
    if (failure.isNotEmpty())
    {
        g.setColour(juce::Colour(0xffe8d9b8));
        g.setFont(15.0f);
        g.drawFittedText(failure, getLocalBounds().reduced(24), juce::Justification::centred, 4);
    }
}

void WebBrowserComponent::resized()
{
    if (embed != nullptr)
        embed->setBounds(getLocalBounds());
    if (helper != nullptr)
        send({FrameType::resize, {std::to_string(getWidth()), std::to_string(getHeight())}});
    else if (failure.isEmpty() && !getLocalBounds().isEmpty())
        startHelper(); // the view starts at its first real size, which it must know before it shows
}

void WebBrowserComponent::startHelper()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        return fail("The editor needs an X11 display (DISPLAY is not set).");

    const auto executable =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(helperFileName);
    if (!executable.existsAsFile())
        return fail("The editor's web view is missing:\n" + executable.getFullPathName());

    embed = std::make_unique<juce::XEmbedComponent>(true, false);
    addAndMakeVisible(*embed);
    embed->setBounds(getLocalBounds());

    std::weak_ptr<WebBrowserComponent*> weakSelf = self;
    auto onFrame = [weakSelf](Frame frame)
    {
        juce::MessageManager::callAsync(
            [weakSelf, frame = std::move(frame)]() mutable
            {
                if (auto owner = weakSelf.lock())
                    (*owner)->handleFrame(std::move(frame));
            });
    };
    auto onEnd = [weakSelf]
    {
        juce::MessageManager::callAsync(
            [weakSelf]
            {
                if (auto owner = weakSelf.lock())
                    (*owner)->fail("The editor's web view stopped.");
            });
    };
    helper = webview::HelperProcess::spawn(executable.getFullPathName().toStdString(), onFrame, onEnd);
    if (helper == nullptr)
        return fail("The editor's web view could not be started.");

    Frame init{FrameType::init,
               {std::to_string(embed->getHostWindowID()), std::to_string(getWidth()),
                std::to_string(getHeight()), options.nativeIntegration ? "1" : "0",
                options.allowedOrigin.value_or(juce::String()).toStdString()}};
    for (const auto& script : options.userScripts)
        init.fields.push_back(script.toStdString());
    send(std::move(init));
    if (currentUrl.isNotEmpty())
        send({FrameType::navigate, {currentUrl.toStdString()}});
}

bool WebBrowserComponent::send(Frame frame)
{
    return helper != nullptr && helper->send(frame);
}

void WebBrowserComponent::fail(const juce::String& reason)
{
    running = false;
    failure = reason;
    helper.reset();
    embed.reset();
    for (auto& [id, callback] : std::exchange(pendingEvaluations, {}))
        callback(EvaluationResult({EvaluationResult::Error::Type::unknown, reason}));
    repaint();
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
            handlePageEvent(fieldText(frame.fields[0]));
        return;
    case FrameType::evaluateResult:
        return handleEvaluateResult(frame);
    case FrameType::init:
    case FrameType::navigate:
    case FrameType::resize:
    case FrameType::evaluate:
    case FrameType::resourceReply:
    default:
        return; // not for the host, or unknown: ignored, never trusted
    }
}

void WebBrowserComponent::handlePageEvent(const juce::String& json)
{
    const auto message = juce::JSON::parse(json);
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
    if (!resource)
    {
        send({FrameType::resourceReply, {frame.fields[0], "0", "", ""}});
        return;
    }
    std::string bytes(reinterpret_cast<const char*>(resource->data.data()), resource->data.size());
    send({FrameType::resourceReply,
          {frame.fields[0], "1", resource->mimeType.toStdString(), std::move(bytes)}});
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
