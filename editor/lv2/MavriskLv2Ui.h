#pragma once

// The LV2 plug-in's editor: the embedded editor (EmbeddedEditor) over the plug-in's ports. It knows the
// plug-in only through them: values arrive through port_event, page gestures leave through the host's
// write function (between touch notifications, so that hosts record them as automation), so it also works
// when a host runs it in a process of its own. Everything runs on the host's UI thread, driven by the
// host's idle calls.

#include "BridgeCore.h"
#include "EmbeddedEditor.h"
#include "HostParameters.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MavriskLv2Ui final
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        std::uint32_t parent = 0; // the host's window, or 0 for a window on the desktop
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
        std::optional<float> scale; // the host's ui:scaleFactor
    };

    // Nothing without an X display.
    static std::unique_ptr<MavriskLv2Ui> create(const Host& host);

    std::uint32_t window() const { return editor->window(); }

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    // 0 while the UI goes on, 1 once the user has closed its window on the desktop.
    int idle() { return editor->idle() ? 1 : 0; }
    void show() { editor->show(); }
    void hide() { editor->hide(); }
    void resize(int width, int height) { editor->resize(width, height); }

private:
    // The control ports as the bridge's parameters: values as the host last reported them, changes written
    // to the host.
    class PortParameters final : public mavrisk::BridgeParameters
    {
    public:
        PortParameters(const Host& host, std::vector<HostParameter> parameters);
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

        const Host& host;
    };

    explicit MavriskLv2Ui(const Host& host);

    Host host;
    PortParameters parameters;
    // Last: it holds the parameters, and its bridge ends any gesture under way as it goes.
    std::unique_ptr<mavrisk::EmbeddedEditor> editor;
};
