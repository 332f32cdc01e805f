#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XEventWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mavrisk::webview
{
XEventWake::~XEventWake()
{
    if (connection != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay(connection);
}

void XEventWake::wakeIfEventsWait(const juce::ComponentPeer& peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x11->xEventsQueued(display, QueuedAlready) == 0)
            return;
        if (connection == nullptr && !connectionFailed)
        {
            connection = x11->xOpenDisplay(DisplayString(display));
            connectionFailed = connection == nullptr;
        }
    }
    if (connection == nullptr)
        return;
    if (messageType == 0) // a type no one handles: JUCE ignores the event itself
        messageType = x11->xInternAtom(connection, "_MAVRISK_WAKE", False);
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    x11->xSendEvent(connection, window, False, NoEventMask, &event); // to the window's creator: JUCE
    x11->xFlush(connection);
}
} // namespace mavrisk::webview
