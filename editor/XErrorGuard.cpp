#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace
{
// Editors open and close on the message thread only.
int openEditors = 0;
XErrorHandler hostHandler = nullptr;
::Display* pluginDisplay = nullptr;

// Errors on the plug-in's own connection to the X server are dropped, as JUCE drops them in an
// application; the host's own connections keep the handler the host chose.
int dropThePluginsErrors(::Display* display, XErrorEvent* error)
{
    if (display == pluginDisplay)
        return 0;
    return hostHandler != nullptr ? hostHandler(display, error) : 0;
}
} // namespace

XErrorGuard::XErrorGuard()
{
    if (openEditors++ > 0)
        return;
    pluginDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    hostHandler = juce::X11Symbols::getInstance()->xSetErrorHandler(dropThePluginsErrors);
}

XErrorGuard::~XErrorGuard()
{
    if (--openEditors > 0)
        return;
    auto& x11 = *juce::X11Symbols::getInstance();
    const auto current = x11.xSetErrorHandler(hostHandler);
    if (current != dropThePluginsErrors) // the host changed handlers meanwhile: keep its choice
        x11.xSetErrorHandler(current);
    hostHandler = nullptr;
}
#else
XErrorGuard::XErrorGuard() = default;
XErrorGuard::~XErrorGuard() = default;
#endif
