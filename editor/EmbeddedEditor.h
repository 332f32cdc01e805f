#pragma once

// The editor for formats whose host hands over a parent window and drives the editor from its UI thread
// (LV2's X11 UI, VST3's IPlugView for X11): a window of its own inside the parent, painted in the stage
// colour, that embeds a view of the shared web-view helper showing the page; the parameter bridge over the
// parameters its owner gives it; the trace log; and the fallback message when the web view cannot start or
// stops. The page loads under a cover in the stage colour and shows in one step once it says it is
// complete, or after revealTimeout (traced). Everything runs on the host's UI thread, driven by idle(),
// and nothing here makes that thread wait long. Plain C++ and XCB, no JUCE.

#include "BridgeCore.h"
#include "EmbeddingWindow.h"
#include "SharedHelper.h"
#include "TraceLog.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mavrisk
{
class EmbeddedEditor final : private webview::SharedHelper::View
{
public:
    // The size the editor would like (the page's stage), and the smallest it takes, at a scale of 1.
    static constexpr int naturalWidth = 1400;
    static constexpr int naturalHeight = 781;
    static constexpr int minimumWidth = 350;
    static constexpr int minimumHeight = 195;
    // The scales a host may give, device pixels per pixel of the page's stage; others are taken to the
    // nearer bound.
    static constexpr float smallestScale = 0.5f;
    static constexpr float largestScale = 4.0f;
    static float legalScale(float scale);
    // The natural and minimum sizes at a scale, in device pixels.
    static EmbeddingWindow::Size naturalSize(float scale);
    static EmbeddingWindow::Size minimumSize(float scale);
    // How long a covered page may take to say it is complete before it is shown as it is.
    static constexpr auto revealTimeout = std::chrono::seconds(10);

    // The editor asks its host for a size (LV2: ui:resize; VST3: IPlugFrame::resizeView); the host
    // answers, if it does, with resize().
    using SizeRequest = std::function<void(int width, int height)>;

    // Inside the X window `parent`, or on the desktop when it is 0, at the natural size, which it asks
    // for at once; nothing without an X display. `parameters` outlive the editor. `hostScale` is the
    // scale a host declares (LV2's ui:scaleFactor, VST3's content scale factor); without one the sizes
    // are the host's own pixels and the web view draws at the desktop's scale (GDK_SCALE).
    static std::unique_ptr<EmbeddedEditor> create(std::uint32_t parent, BridgeParameters& parameters,
                                                  SizeRequest requestSize,
                                                  std::optional<float> hostScale = std::nullopt);
    ~EmbeddedEditor() override;
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // The editor's X window, the one to embed in the host's.
    std::uint32_t window() const { return embedding->id(); }
    int width() const { return embedding->width(); }
    int height() const { return embedding->height(); }
    // Readable when X events wait for idle(), as SharedHelper::arrivalDescriptor() is when the helper's
    // frames do; a host that watches descriptors may call idle() then too.
    int connectionDescriptor() const { return embedding->descriptor(); }

    // Hands the helper's frames over, follows the window's X events, polls the parameters for the page.
    // Call it from a host timer, 30 times a second or more. True once the user has closed a window on the
    // desktop (until show()).
    bool idle();
    // The host's size for the window.
    void resize(int width, int height);
    // A scale the host declares after the editor is open (the window moved to another screen): the editor
    // asks for its size at the new scale, and the page is drawn at it.
    void setScale(float hostScale);
    // The editor opens with its natural size as its smallest, for hosts that size their window to the
    // smallest size they read at opening (Audacity); once the host shows it, the host has read its sizes,
    // and from then on it may be made as small as the page allows. It asks for its size again then, which
    // has suil-based hosts read the hints anew.
    void allowSmallerSizesOnceShown() { smallerSizesWanted = true; }
    void show();
    void hide();

private:
    EmbeddedEditor(std::unique_ptr<EmbeddingWindow> window, BridgeParameters& parameters,
                   SizeRequest requestSize, std::optional<float> hostScale);
    void sendScale();
    void startView();
    void stopView();
    void handleFrame(webview::Frame frame) override;
    void helperStopped() override;
    void handlePageEvent(const std::string& json);
    void handleResourceRequest(const webview::Frame& frame);
    void fail(const std::string& reason);
    bool send(webview::Frame frame);
    void evaluate(const std::string& script);
    void revealPage();
    void trace(const std::string& line);

    std::unique_ptr<EmbeddingWindow> embedding;
    std::unique_ptr<TraceLog> traceLog;
    BridgeCore bridge;
    SizeRequest requestSize;
    std::optional<float> scale;
    std::optional<std::string> viewId;
    // While the view's page is covered: since when (see revealTimeout).
    std::optional<std::chrono::steady_clock::time_point> coveredSince;
    bool closed = false;
    bool smallerSizesWanted = false;
};
} // namespace mavrisk
