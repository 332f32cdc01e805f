#pragma once

// While any editor of ours is open, X errors pass through a handler of ours that drops the ones JUCE's
// window code provokes on an X server without a window manager and hands every other error to the
// handler the host had. JUCE looks up the window manager's atoms (WM_STATE, _NET_WM_…) without
// creating them, and uses them unchecked in requests that read and set window properties: where no
// window manager has created them they are None, and the server answers BadAtom. JUCE installs no X error
// handler inside a plug-in, and a host without one gets Xlib's default, which ends the host. The host's
// handler is back in place when the last editor closes, unless the host has installed another one since.
class XErrorGuard
{
public:
    XErrorGuard();
    ~XErrorGuard();

    XErrorGuard(const XErrorGuard&) = delete;
    XErrorGuard& operator=(const XErrorGuard&) = delete;
};
