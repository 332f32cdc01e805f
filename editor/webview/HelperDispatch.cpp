/*
 * Registers the shared helper's arrival eventfd with JUCE's Linux event loop, so that each arrival
 * runs dispatch() on the message thread; the destructor unregisters it at shutdown.
 */
#include "HelperDispatch.h"

#include "SharedHelper.h"

namespace mavrisk::webview
{
JUCE_IMPLEMENT_SINGLETON(HelperDispatch)

HelperDispatch::HelperDispatch()
{
    juce::LinuxEventLoop::registerFdCallback(SharedHelper::instance().arrivalDescriptor(),
                                             [](int) { SharedHelper::instance().dispatch(); });
}

HelperDispatch::~HelperDispatch()
{
    juce::LinuxEventLoop::unregisterFdCallback(SharedHelper::instance().arrivalDescriptor());
    clearSingletonInstance();
}
} // namespace mavrisk::webview
