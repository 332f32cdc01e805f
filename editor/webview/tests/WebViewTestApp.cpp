// A small window around the web-view component, driven line by line on stdin, for the tests under
// Xvfb. It serves a test page through the resource provider and prints what happens on stdout:
//   open | close | quit | resize <w> <h> | eval <script> | emit <eventId> <json> | strand | reveal
//   -> OPENED, CLOSED, RUNNING, STOPPED, EVENT <eventId> <payload json>, EVAL <json> | EVAL-ERROR <message>,
//      STRANDED <events waiting> WOKEN | ASLEEP, REVEALED BY TIMEOUT
// With --covered, every page loads under a cover of the colour coverColour until "reveal" (or the timeout).

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WebView.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>
#include <poll.h>
#include <string>
#include <thread>

namespace
{
// Served at the provider root. Its ready payload reports the big resource's fetched length, the
// missing one's status, whether the user script ran first, and the window size.
const char* testPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>html,body{margin:0;height:100%;background:#123456;overflow:hidden}</style></head>
<body>
<canvas id="spinner" width="64" height="64" style="position:absolute;right:0;bottom:0"></canvas>
<script>
const backend = window.__JUCE__.backend;
document.addEventListener('click', (e) => backend.emitEvent('clicked', { x: e.clientX, y: e.clientY }));
window.addEventListener('resize', () => backend.emitEvent('resized', { width: innerWidth, height: innerHeight }));
backend.addEventListener('fromHost', (payload) => backend.emitEvent('echo', payload));
window.spin = () => {
  const g = document.getElementById('spinner').getContext('2d');
  const frame = (t) => { g.clearRect(0, 0, 64, 64); g.fillStyle = '#e0a860'; g.fillRect(32 + 24 * Math.cos(t / 200), 32 + 24 * Math.sin(t / 200), 6, 6); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
};
Promise.all([
  fetch('/big.bin').then((r) => r.arrayBuffer()).then((b) => b.byteLength),
  fetch('/missing.txt').then((r) => r.status),
]).then(([big, missing]) => backend.emitEvent('ready', {
  userScriptFirst: window.__userScriptSawBackend === true, secure: window.isSecureContext, href: location.href,
  big, missing, size: [innerWidth, innerHeight],
}));
</script>
</body></html>)HTML";

// 6.5 MB of a pattern the page can check by its length.
constexpr size_t bigResourceBytes = 6'500'000;

// The cover's colour, passed to withPageHiddenUntilRevealed when --covered is given.
constexpr juce::uint32 coverColour = 0xff204060;

class TestWindow final : public juce::DocumentWindow
{
public:
    // Opens with no title-bar buttons and is added to the desktop at once.
    explicit TestWindow(bool covered) : juce::DocumentWindow("Web view test", juce::Colours::black, 0, true)
    {
        using Browser = mavrisk::WebBrowserComponent;
        auto options =
            Browser::Options{}
                .withNativeIntegrationEnabled()
                .withKeepPageLoadedWhenBrowserIsHidden()
                .withUserScript("window.__userScriptSawBackend = typeof window.__JUCE__ === 'object';")
                .withResourceProvider(
                    [](const juce::String& path) -> std::optional<Browser::Resource>
                    {
                        // Both the bare root and an empty path give the page, so either form of
                        // the root URL loads it.
                        if (path == "/" || path.isEmpty())
                        {
                            const std::string page(testPage);
                            std::vector<std::byte> bytes(page.size());
                            std::memcpy(bytes.data(), page.data(), page.size());
                            return Browser::Resource{std::move(bytes), "text/html"};
                        }
                        if (path == "/big.bin")
                            return Browser::Resource{std::vector<std::byte>(bigResourceBytes, std::byte{7}),
                                                     "application/octet-stream"};
                        // Any other path, such as /missing.txt, gets no resource; the page reports
                        // whatever status it receives for it.
                        return std::nullopt;
                    });
        // Each listener prints one EVENT line, with the payload as single-line JSON, so a test
        // reads one event per line.
        for (const char* id : {"ready", "clicked", "resized", "echo"})
            options = options.withEventListener(
                id, [id](juce::var payload)
                { std::cout << "EVENT " << id << " " << juce::JSON::toString(payload, true) << std::endl; });
        // Printing REVEALED BY TIMEOUT lets a test tell a cover that timed out from one lifted by
        // the reveal command.
        if (covered)
            options = options.withPageHiddenUntilRevealed(
                juce::Colour(coverColour), [] { std::cout << "REVEALED BY TIMEOUT" << std::endl; });
        browser = std::make_unique<Browser>(options);
        // The window does not own the browser (the browser member does), and it does not resize to
        // fit it.
        setContentNonOwned(browser.get(), false);
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setResizable(false, false);
        setBounds(40, 40, 800, 500);
        setVisible(true);
        browser->goToURL(Browser::getResourceProviderRoot());
    }

    mavrisk::WebBrowserComponent& view() { return *browser; }

private:
    std::unique_ptr<mavrisk::WebBrowserComponent> browser;
};

// Leaves an event waiting in Xlib's queue, read there by a round trip made outside JUCE's reading of
// its connection (as any poll of a window's state does), lets the wake act, and tells whether JUCE's
// socket turned readable with the wake on it. The message thread is held meanwhile.
void strandAndWake(juce::Component& window, mavrisk::webview::XEventWake& wake)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    int waiting = 0;
    {
        // The X lock keeps other threads off the display while the event is sent and synced.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto handle = reinterpret_cast<::Window>(window.getPeer()->getNativeHandle());
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = handle;
        event.xclient.message_type = x11->xInternAtom(display, "_MAVRISK_TEST", False);
        event.xclient.format = 32;
        // Sending to its own window puts the event on the same connection that JUCE reads.
        x11->xSendEvent(display, handle, False, NoEventMask, &event);
        // The sync's round trip reads the sent event into Xlib's queue, leaving it waiting there
        // while the socket has nothing left to read; waiting counts the queued events without
        // reading more.
        x11->xSync(display, False);
        waiting = x11->xEventsQueued(display, QueuedAlready);
    }
    // Lets the wake act while events wait; success shows as a ClientMessage for wake.window()
    // arriving on the socket.
    wake.wakeIfEventsWait();
    bool woken = false;
    // For up to 5 seconds, each time the socket turns readable, reads the new bytes into the queue
    // and looks for a ClientMessage to the wake's window, removing it if found.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 5000;
         !woken && juce::Time::getMillisecondCounter() < deadline;)
    {
        pollfd socket{ConnectionNumber(display), POLLIN, 0};
        if (poll(&socket, 1, 100) != 1)
            continue;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xEventsQueued(display, QueuedAfterReading);
        XEvent event{};
        woken = x11->xCheckTypedWindowEvent(display, wake.window(), ClientMessage, &event);
    }
    // One line: the count queued before the wake, and whether the wake reached the socket.
    std::cout << "STRANDED " << waiting << (woken ? " WOKEN" : " ASLEEP") << std::endl;
}

class WebViewTestApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "mavrisk_webview_test_app"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        open();
        startTimer(20);
        // stdin is read on a detached thread because getline blocks; each line is passed by value
        // to the message thread, where all window work happens, and end of input quits.
        std::thread(
            [this]
            {
                std::string line;
                while (std::getline(std::cin, line))
                    juce::MessageManager::callAsync([this, line] { command(line); });
                juce::MessageManager::callAsync([] { quit(); });
            })
            .detach();
    }

    // Destroys the window, and with it the browser, before the application ends.
    void shutdown() override { window.reset(); }

private:
    void open()
    {
        window = std::make_unique<TestWindow>(getCommandLineParameterArray().contains("--covered"));
        // Reset so the new view's start is reported as RUNNING even if the previous view was
        // running.
        wasRunning = false;
        std::cout << "OPENED" << std::endl;
    }

    void command(const std::string& line)
    {
        const auto text = juce::String(line);
        // The verb is the text before the first space, and rest is everything after it, which eval
        // passes whole as the script.
        const auto verb = text.upToFirstOccurrenceOf(" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf(" ", false, false);
        // Commands that need a window are ignored without one, and open is ignored while one
        // exists; close prints CLOSED with or without a window.
        if (verb == "open" && window == nullptr)
            open();
        else if (verb == "close")
        {
            window.reset();
            std::cout << "CLOSED" << std::endl;
        }
        else if (verb == "quit")
            quit();
        else if (verb == "resize" && window != nullptr)
            window->setSize(rest.upToFirstOccurrenceOf(" ", false, false).getIntValue(),
                            rest.fromFirstOccurrenceOf(" ", false, false).getIntValue());
        else if (verb == "eval" && window != nullptr)
            window->view().evaluateJavascript(
                rest,
                [](mavrisk::WebBrowserComponent::EvaluationResult result)
                {
                    // A result is printed as single-line JSON; otherwise the error's message is
                    // printed.
                    if (const auto* value = result.getResult())
                        std::cout << "EVAL " << juce::JSON::toString(*value, true) << std::endl;
                    else
                        std::cout << "EVAL-ERROR " << result.getError()->message << std::endl;
                });
        else if (verb == "reveal" && window != nullptr)
            window->view().revealPage();
        else if (verb == "strand" && window != nullptr)
            strandAndWake(*window, xEventWake);
        else if (verb == "emit" && window != nullptr)
            window->view().emitEventIfBrowserIsVisible(
                rest.upToFirstOccurrenceOf(" ", false, false),
                juce::JSON::parse(rest.fromFirstOccurrenceOf(" ", false, false)));
    }

    // Reports the view's state changes (started, stopped after a failure).
    void timerCallback() override
    {
        const bool running = window != nullptr && window->view().isViewRunning();
        // Prints only on a change while a window exists. Closing drops running to false without a
        // line, and open resets wasRunning, so open gives RUNNING, close gives only CLOSED, and a
        // second open gives RUNNING again.
        if (running != wasRunning && window != nullptr)
            std::cout << (running ? "RUNNING" : "STOPPED") << std::endl;
        wasRunning = running;
    }

    std::unique_ptr<TestWindow> window;
    bool wasRunning = false;
    mavrisk::webview::XEventWake xEventWake;
};
} // namespace

START_JUCE_APPLICATION(WebViewTestApp)
