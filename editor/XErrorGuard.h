#pragma once

// While any editor of ours is open, X errors pass through a handler of ours that drops the errors of
// the plug-in's own connection to the X server and hands those of the host's connections to the
// handler the host had. JUCE installs no X error handler inside a plug-in, and a host without one gets
// Xlib's default, which ends the host; yet JUCE's window code provokes errors in ordinary situations:
// it looks up the window manager's atoms without creating them and uses them unchecked (on a server
// without a window manager they are None, and the server answers BadAtom), and the web view's window
// belongs to the helper process, which may end (or close the view) while JUCE still works on it
// (BadWindow). The host's handler is back in place when the last editor closes, unless the host has
// installed another one since.
class XErrorGuard
{
public:
    XErrorGuard();
    ~XErrorGuard();

    XErrorGuard(const XErrorGuard&) = delete;
    XErrorGuard& operator=(const XErrorGuard&) = delete;
};
