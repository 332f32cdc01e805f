#include "XErrorGuard.h"

#if defined(__linux__)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace
{
// Editors open and close on the message thread only.
int openEditors = 0;
XErrorHandler hostHandler = nullptr;

int dropMissingWindowManagerAtom(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadAtom && error->resourceid == None)
        return 0;
    return hostHandler != nullptr ? hostHandler(display, error) : 0;
}
} // namespace

XErrorGuard::XErrorGuard()
{
    if (openEditors++ == 0)
        hostHandler = XSetErrorHandler(dropMissingWindowManagerAtom);
}

XErrorGuard::~XErrorGuard()
{
    if (--openEditors > 0)
        return;
    const auto current = XSetErrorHandler(hostHandler);
    if (current != dropMissingWindowManagerAtom) // the host changed handlers meanwhile: keep its choice
        XSetErrorHandler(current);
    hostHandler = nullptr;
}
#else
XErrorGuard::XErrorGuard() = default;
XErrorGuard::~XErrorGuard() = default;
#endif
