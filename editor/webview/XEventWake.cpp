// When events already sit in Xlib's queue for JUCE's display, sends a ClientMessage from a second,
// private connection to an unmapped 1×1 InputOnly window created on JUCE's connection, so JUCE's
// socket turns readable and it drains the queue. The window is created and synced before the
// private connection is opened on first use. The destructor destroys the window and closes the
// private connection only while JUCE's display still exists.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XEventWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mavrisk::webview
{
XEventWake::~XEventWake()
{
    // Both connections may have gone with JUCE's shutdown already; then so have the window and ours.
    auto* x11 = juce::X11Symbols::getInstanceWithoutCreating();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (x11 == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    if (wakeWindow != 0)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xDestroyWindow(windowSystem->getDisplay(), wakeWindow);
    }
    if (connection != nullptr)
        x11->xCloseDisplay(connection);
}

void XEventWake::wakeIfEventsWait()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || connectionFailed)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready counts only events already read into the queue, without reading the socket
        // or flushing.
        if (x11->xEventsQueued(display, QueuedAlready) == 0)
            return;
        if (wakeWindow == 0)
        {
            XSetWindowAttributes none{};
            // The attribute mask is 0, so `none` sets nothing.
            wakeWindow = x11->xCreateWindow(display, x11->xDefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                            InputOnly, nullptr, 0, &none);
            x11->xSync(display, False); // it exists before our connection sends anything to it
        }
    }
    if (connection == nullptr)
    {
        connection = x11->xOpenDisplay(DisplayString(display));
        // A failed open is remembered, so later calls return at once instead of retrying.
        connectionFailed = connection == nullptr;
        if (connectionFailed)
            return;
        messageType = x11->xInternAtom(connection, "_MAVRISK_WAKE", False); // a type no one handles
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = wakeWindow;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    x11->xSendEvent(connection, wakeWindow, False, NoEventMask, &event); // to the window's creator: JUCE
    // Sends it now rather than waiting for a later request on this connection.
    x11->xFlush(connection);
}
} // namespace mavrisk::webview
