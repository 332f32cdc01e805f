#pragma once

// The LV2 plug-in's editor: the same page as every format's editor, in the shared web-view helper,
// embedded in the host's window. It knows the plug-in only through its ports: values arrive through
// port_event, page gestures leave through the host's write function (between touch notifications, so
// that hosts record them as automation), so it also works when a host runs it in a process of its own.
// Everything runs on the host's UI thread, driven by the host's idle calls.

#include "BridgeCore.h"
#include "EmbeddingWindow.h"
#include "HostParameters.h"
#include "SharedHelper.h"
#include "TraceLog.h"

#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MavriskLv2Ui final : private mavrisk::webview::SharedHelper::View
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        std::uint32_t parent = 0; // the host's window, or 0 for a window on the desktop
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
    };

    static constexpr int stageWidth = 1400;
    static constexpr int stageHeight = 781;
    // How long a covered page may take to say it is complete before it is shown as it is.
    static constexpr auto revealTimeout = std::chrono::seconds(10);

    // Nothing without an X display.
    static std::unique_ptr<MavriskLv2Ui> create(const Host& host);
    ~MavriskLv2Ui() override;

    std::uint32_t window() const { return embedding->id(); }

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    // 0 while the UI goes on, 1 once the user has closed its window on the desktop.
    int idle();
    void show();
    void hide();
    void resize(int width, int height);

private:
    class PortParameters final : public mavrisk::BridgeParameters
    {
    public:
        PortParameters(MavriskLv2Ui& ui, std::vector<HostParameter> parameters);
        std::size_t size() const override { return parameters.size(); }
        std::string path(std::size_t index) const override { return parameters[index].path; }
        float value(std::size_t index) const override { return values[index]; }
        float set(std::size_t index, float x) override;
        void beginGesture(std::size_t index) override { touch(index, true); }
        void endGesture(std::size_t index) override { touch(index, false); }
        float hostTempo() const override { return tempo; }

        std::vector<HostParameter> parameters;
        std::vector<float> values;
        float tempo = 120.0f;

    private:
        void touch(std::size_t index, bool grabbed);

        MavriskLv2Ui& ui;
    };

    MavriskLv2Ui(const Host& host, std::unique_ptr<EmbeddingWindow> window);
    void startView();
    void stopView();
    void handleFrame(mavrisk::webview::Frame frame) override;
    void helperStopped() override;
    void handlePageEvent(const std::string& json);
    void handleResourceRequest(const mavrisk::webview::Frame& frame);
    void fail(const std::string& reason);
    bool send(mavrisk::webview::Frame frame);
    void evaluate(const std::string& script);
    void revealPage();
    void trace(const std::string& line);

    Host host;
    std::unique_ptr<EmbeddingWindow> embedding;
    std::unique_ptr<mavrisk::TraceLog> traceLog;
    PortParameters parameters;
    mavrisk::BridgeCore bridge;
    std::optional<std::string> viewId;
    // While the view's page is covered: since when (see revealTimeout).
    std::optional<std::chrono::steady_clock::time_point> coveredSince;
    bool closed = false;
};
