#pragma once

// The VST3 editor for X11 hosts: the shared embedded editor (the page in the shared web-view helper) in
// the window the host hands over, driven by the host's run loop on its UI thread (a timer, and the
// editor's X connection and the helper's frames where the host watches descriptors). Its parameters are
// the edit controller's: what the page does becomes the controller's edits, told to the host between
// begin and end so that the host records them; what the host does reaches the page on the next tick.

#include "PresonusViewScaling.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <atomic>
#include <memory>
#include <optional>

class MavriskVst3Controller;
namespace mavrisk
{
class EmbeddedEditor;
}
class Vst3BridgeParameters;

class MavriskVst3View final : public Steinberg::IPlugView,
                              public Steinberg::IPlugViewContentScaleSupport,
                              public Presonus::IPlugInViewScaling,
                              public Steinberg::Linux::ITimerHandler,
                              public Steinberg::Linux::IEventHandler
{
public:
    explicit MavriskVst3View(MavriskVst3Controller& controller);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport and PreSonus's IPlugInViewScaling: the host's interface scale. The
    // view's sizes are device pixels, the natural one 1400 × 781 times the scale.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(float factor) override;

    // Linux::ITimerHandler, Linux::IEventHandler
    void PLUGIN_API onTimer() override;
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;

private:
    ~MavriskVst3View();
    void stopEditor();

    std::atomic<Steinberg::uint32> references{1};
    MavriskVst3Controller& controller;
    std::unique_ptr<Vst3BridgeParameters> parameters;
    std::unique_ptr<mavrisk::EmbeddedEditor> editor;
    Steinberg::IPlugFrame* frame = nullptr;
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    std::optional<float> scale;
    int width;
    int height;
    // A size the editor asked for, told to the host on the next tick rather than from inside its calls.
    bool sizeWanted = false;
};
