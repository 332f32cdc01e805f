#include "MavriskVst3View.h"

#include "EmbeddedEditor.h"
#include "MavriskVst3Controller.h"
#include "SharedHelper.h"
#include "Vst3BridgeParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace Steinberg;

namespace
{
// The host's run loop calls the editor this often (its idle), as LV2 hosts call theirs.
constexpr Linux::TimerInterval tickMilliseconds = 16;
} // namespace

MavriskVst3View::MavriskVst3View(MavriskVst3Controller& owner)
    : controller(owner), parameters(std::make_unique<Vst3BridgeParameters>(owner)),
      width(mavrisk::EmbeddedEditor::naturalWidth), height(mavrisk::EmbeddedEditor::naturalHeight)
{
    controller.addRef(); // the view may outlive the host's hold on the controller
}

MavriskVst3View::~MavriskVst3View()
{
    stopEditor();
    controller.release();
}

tresult PLUGIN_API MavriskVst3View::queryInterface(const TUID wanted, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) || FUnknownPrivate::iidEqual(wanted, IPlugView::iid))
        *object = static_cast<IPlugView*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, IPlugViewContentScaleSupport::iid))
        *object = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, Presonus::IPlugInViewScaling::iid))
        *object = static_cast<Presonus::IPlugInViewScaling*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, Linux::ITimerHandler::iid))
        *object = static_cast<Linux::ITimerHandler*>(this);
    else if (FUnknownPrivate::iidEqual(wanted, Linux::IEventHandler::iid))
        *object = static_cast<Linux::IEventHandler*>(this);
    else
    {
        *object = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API MavriskVst3View::addRef()
{
    return ++references;
}

uint32 PLUGIN_API MavriskVst3View::release()
{
    const uint32 left = --references;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API MavriskVst3View::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                                    : kResultFalse;
}

tresult PLUGIN_API MavriskVst3View::attached(void* parent, FIDString type)
{
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || editor != nullptr)
        return kResultFalse;
    // The editor runs on the host's UI thread, which only its run loop lends us.
    if (frame == nullptr ||
        frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk ||
        runLoop == nullptr)
        return kResultFalse;
    editor = mavrisk::EmbeddedEditor::create(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent)), *parameters,
        [this](int w, int h)
        {
            width = w;
            height = h;
            sizeWanted = true;
        },
        scale);
    if (editor == nullptr)
    {
        runLoop->release();
        runLoop = nullptr;
        return kResultFalse;
    }
    editor->resize(width, height);
    sizeWanted = false; // the host sized the parent from getSize() already
    runLoop->registerTimer(this, tickMilliseconds);
    // Where the host watches descriptors, events reach the editor at once; a host that takes a descriptor
    // only once per process (the helper's is shared by every editor) leaves the rest to the timer.
    runLoop->registerEventHandler(this, editor->connectionDescriptor());
    runLoop->registerEventHandler(this, mavrisk::webview::SharedHelper::instance().arrivalDescriptor());
    editor->show();
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3View::removed()
{
    stopEditor();
    return kResultOk;
}

void MavriskVst3View::stopEditor()
{
    if (runLoop != nullptr)
    {
        runLoop->unregisterTimer(this);
        runLoop->unregisterEventHandler(this);
        runLoop->release();
        runLoop = nullptr;
    }
    editor.reset();
}

tresult PLUGIN_API MavriskVst3View::getSize(ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect(0, 0, width, height);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3View::onSize(ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    ViewRect constrained = *newSize;
    checkSizeConstraint(&constrained);
    width = constrained.getWidth();
    height = constrained.getHeight();
    if (editor != nullptr)
        editor->resize(width, height);
    return kResultOk;
}

tresult PLUGIN_API MavriskVst3View::setFrame(IPlugFrame* newFrame)
{
    frame = newFrame; // the host's, for as long as it has the view
    return kResultOk;
}

// Any size from the smallest the page reads at; the page scales its stage into whatever it is given.
tresult PLUGIN_API MavriskVst3View::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;
    const auto minimum = mavrisk::EmbeddedEditor::minimumSize(scale.value_or(1.0f));
    rect->right = rect->left + std::max(rect->getWidth(), static_cast<int32>(minimum.width));
    rect->bottom = rect->top + std::max(rect->getHeight(), static_cast<int32>(minimum.height));
    return kResultTrue;
}

tresult PLUGIN_API MavriskVst3View::setContentScaleFactor(float factor)
{
    if (!(factor > 0.0f))
        return kInvalidArgument;
    if (editor != nullptr)
    {
        editor->setScale(factor); // asks for its size at the new scale, told to the host on the next tick
        scale = mavrisk::EmbeddedEditor::legalScale(factor);
        return kResultTrue;
    }
    // Before the view opens: the size it will ask for follows, as the host reads it with getSize().
    const float previous = scale.value_or(1.0f);
    scale = mavrisk::EmbeddedEditor::legalScale(factor);
    width = static_cast<int>(std::lround(static_cast<float>(width) * *scale / previous));
    height = static_cast<int>(std::lround(static_cast<float>(height) * *scale / previous));
    return kResultTrue;
}

void PLUGIN_API MavriskVst3View::onTimer()
{
    if (editor == nullptr)
        return;
    editor->idle();
    if (sizeWanted && frame != nullptr)
    {
        sizeWanted = false;
        ViewRect wanted(0, 0, width, height);
        frame->resizeView(this, &wanted);
    }
}

void PLUGIN_API MavriskVst3View::onFDIsSet(Linux::FileDescriptor)
{
    if (editor != nullptr)
        editor->idle();
}
