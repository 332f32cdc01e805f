#pragma once

// A web view with the interface of JUCE 8's juce::WebBrowserComponent (options with native
// integration, a resource provider, user scripts and event listeners; evaluateJavascript;
// getResourceProviderRoot), for JUCE 7, which has none of it. On Linux the view is WebKitGTK 4.1 in a
// helper process ("MavriskWebView", beside the plug-in binary) embedded with XEmbed. Code written
// against it compiles against JUCE 8's class unchanged (see WebView.h).

#include "WebViewFrames.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mavrisk
{
namespace webview
{
class HelperProcess;
}

class WebBrowserComponent : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource>(const juce::String&)>;
    using NativeEventListener = std::function<void(juce::var)>;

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
        enum class Backend
        {
            defaultBackend,
            ie,
            webview2
        };

        // Windows only; accepted and ignored elsewhere.
        class WinWebView2
        {
        public:
            WinWebView2 withUserDataFolder(const juce::File& folder) const
            {
                auto copy = *this;
                copy.userDataFolder = folder;
                return copy;
            }
            juce::File getUserDataFolder() const { return userDataFolder; }

        private:
            juce::File userDataFolder;
        };

        Options withBackend(Backend b) const
        {
            return changed([&](Options& o) { o.backend = b; });
        }
        Options withWinWebView2Options(const WinWebView2& settings) const
        {
            return changed([&](Options& o) { o.winWebView2 = settings; });
        }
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

        Backend getBackend() const { return backend; }
        bool getNativeIntegrationsEnabled() const { return nativeIntegration; }
        bool keepsPageLoadedWhenBrowserIsHidden() const { return keepPageLoaded; }

    private:
        friend class WebBrowserComponent;

        // Options are values: every "with" returns a changed copy.
        template <typename Change> Options changed(Change&& change) const
        {
            auto copy = *this;
            change(copy);
            return copy;
        }

        Backend backend = Backend::defaultBackend;
        WinWebView2 winWebView2;
        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        juce::StringArray userScripts;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
    };

    WebBrowserComponent();
    explicit WebBrowserComponent(const Options& options);
    ~WebBrowserComponent() override;

    void goToURL(const juce::String& url);
    void evaluateJavascript(const juce::String& script, EvaluationCallback callback = nullptr);
    void emitEventIfBrowserIsVisible(const juce::Identifier& eventId, const juce::var& object);

    static juce::String getResourceProviderRoot();

    // The helper executable's file name, looked for beside the running binary (the plug-in's .so).
    static constexpr const char* helperFileName = "MavriskWebView";

    // False while the helper is starting, after it failed, and after it died.
    bool isViewRunning() const noexcept { return running; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void startHelper();
    void handleFrame(webview::Frame frame);
    void handlePageEvent(const juce::String& json);
    void handleResourceRequest(const webview::Frame& frame);
    void handleEvaluateResult(const webview::Frame& frame);
    void fail(const juce::String& reason);
    bool send(webview::Frame frame);

    Options options;
    std::unique_ptr<juce::XEmbedComponent> embed;
    std::unique_ptr<webview::HelperProcess> helper;
    juce::String currentUrl;
    std::map<std::int64_t, EvaluationCallback> pendingEvaluations;
    std::int64_t nextEvaluationId = 1;
    juce::String failure;
    bool running = false;

    // Frames arrive on the reader thread; handlers run on the message thread while this lives.
    std::shared_ptr<WebBrowserComponent*> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebBrowserComponent)
};
} // namespace mavrisk
