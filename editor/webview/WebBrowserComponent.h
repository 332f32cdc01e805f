#pragma once

// A web view with the interface of JUCE 8's juce::WebBrowserComponent (options with native
// integration, a resource provider, user scripts and event listeners; evaluateJavascript;
// getResourceProviderRoot), for JUCE 7, which has none of it. On Linux the view is WebKitGTK 4.1 in a
// helper process ("MavriskWebView", beside the plug-in binary) that every view of the host process
// shares (SharedHelper), embedded with XEmbed. Code written against it compiles against JUCE 8's class
// unchanged (see WebView.h).
//
// A view hidden for longer than a short grace period (the host unmapped its window, or the component
// is not showing) gives its web view back; shown again, it loads its page anew. Without
// withKeepPageLoadedWhenBrowserIsHidden there is no grace period.

#include "SharedHelper.h"
#include "WebViewFrames.h"
#include "XEventWake.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace mavrisk
{
class WebBrowserComponent : public juce::Component, private webview::SharedHelper::View, private juce::Timer
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource>(const juce::String&)>;
    using NativeEventListener = std::function<void(juce::var)>;
    using EventTextListener = std::function<void(std::string_view)>;

    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type
            {
                unknown,
                javascriptException,
                unsupportedReturnType
            };
            Type type = Type::unknown;
            juce::String message;
        };

        explicit EvaluationResult(const juce::var& result) : value(result) {}
        explicit EvaluationResult(Error e) : error(std::move(e)) {}

        const juce::var* getResult() const { return error ? nullptr : &value; }
        const Error* getError() const { return error ? &*error : nullptr; }

    private:
        juce::var value;
        std::optional<Error> error;
    };

    using EvaluationCallback = std::function<void(EvaluationResult)>;

    class Options
    {
    public:
        Options withNativeIntegrationEnabled(bool enabled = true) const
        {
            return changed([&](Options& o) { o.nativeIntegration = enabled; });
        }
        Options withKeepPageLoadedWhenBrowserIsHidden() const
        {
            return changed([](Options& o) { o.keepPageLoaded = true; });
        }
        Options withResourceProvider(ResourceProvider provider,
                                     std::optional<juce::String> allowedOriginToUse = std::nullopt) const
        {
            return changed(
                [&](Options& o)
                {
                    o.resourceProvider = std::move(provider);
                    o.allowedOrigin = std::move(allowedOriginToUse);
                });
        }
        Options withUserScript(juce::StringRef script) const
        {
            return changed([&](Options& o) { o.userScripts.add(script); });
        }
        Options withEventListener(const juce::Identifier& eventId, NativeEventListener listener) const
        {
            return changed([&](Options& o) { o.eventListeners.emplace_back(eventId, std::move(listener)); });
        }
        // Not in JUCE 8: every event the page emits, as the JSON text it came in ({"eventId": …,
        // "payload": …}), for an owner that reads page events by rules of its own.
        Options withEventTextListener(EventTextListener listener) const
        {
            return changed([&](Options& o) { o.eventTextListener = std::move(listener); });
        }
        // Not in JUCE 8: every page loads under a cover of one colour, which goes when revealPage() is
        // called (the page says it is complete), or after revealTimeoutMilliseconds, when
        // `onRevealedByTimeout` is told. Every surface of the view shows that colour till then.
        Options withPageHiddenUntilRevealed(juce::Colour cover,
                                            std::function<void()> onRevealedByTimeout) const
        {
            return changed(
                [&](Options& o)
                {
                    o.coverColour = cover;
                    o.revealedByTimeout = std::move(onRevealedByTimeout);
                });
        }

    private:
        friend class WebBrowserComponent;

        // Options are values: every "with" returns a changed copy.
        template <typename Change> Options changed(Change&& change) const
        {
            auto copy = *this;
            change(copy);
            return copy;
        }

        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        juce::StringArray userScripts;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
        EventTextListener eventTextListener;
        std::optional<juce::Colour> coverColour;
        std::function<void()> revealedByTimeout;
    };

    WebBrowserComponent();
    explicit WebBrowserComponent(const Options& options);
    ~WebBrowserComponent() override;

    void goToURL(const juce::String& url);
    void evaluateJavascript(const juce::String& script, EvaluationCallback callback = nullptr);
    void emitEventIfBrowserIsVisible(const juce::Identifier& eventId, const juce::var& object);
    // Takes the cover away (see Options::withPageHiddenUntilRevealed).
    void revealPage();

    static juce::String getResourceProviderRoot();

    // How long a view may stay hidden before it gives its web view back (with a page kept loaded).
    static constexpr int hiddenGraceMilliseconds = 3000;
    // How often the component looks whether it shows: before its view starts, and while it runs.
    static constexpr int startPollMilliseconds = 20;
    static constexpr int visibilityPollMilliseconds = 250;
    // How long a covered page may take to say it is complete before it is shown as it is.
    static constexpr int revealTimeoutMilliseconds = 10000;

    // False while the view is starting, after it failed or its helper died, and while it is given back.
    bool isViewRunning() const noexcept { return running; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void startView();
    void releaseView();
    void paintHostWindow(juce::Colour colour);
    bool isOnScreen() const;
    void followVisibility();
    void timerCallback() override;
    void handleFrame(webview::Frame frame) override;
    void helperStopped() override;
    void handlePageEvent(const std::string& json);
    void handleResourceRequest(const webview::Frame& frame);
    void handleEvaluateResult(const webview::Frame& frame);
    void fail(const juce::String& reason);
    bool send(webview::Frame frame);
    float deviceScale() const;
    std::string devicePixels(int pixels) const;
    void sendSize();
    void sendScale();

    Options options;
    std::unique_ptr<juce::XEmbedComponent> embed;
    std::optional<std::string> viewId; // while attached to the shared helper
    juce::String currentUrl;
    std::map<std::int64_t, EvaluationCallback> pendingEvaluations;
    std::int64_t nextEvaluationId = 1;
    juce::String failure;
    bool running = false;
    std::uint32_t hiddenSince = 0;
    std::uint32_t coveredSince = 0; // while a view's page is covered
    float sentScale = 0.0f;         // the desktop scale the view last heard of
    webview::XEventWake xEventWake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebBrowserComponent)
};
} // namespace mavrisk
