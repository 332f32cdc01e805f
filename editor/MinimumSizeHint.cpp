// On Linux and BSD, sets the peer's X window size hints to its current bounds plus a minimum size,
// through JUCE's display under JUCE's X lock, and flushes at once; elsewhere it does nothing. The
// define makes JUCE's header bring in the Xlib types.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "MinimumSizeHint.h"

#if JUCE_LINUX || JUCE_BSD
void hintMinimumSize(juce::ComponentPeer& peer, juce::Point<int> minimum)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return;

    // JUCE's own connection, so that this comes after the hints JUCE has just queued.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSizeHints hints{};
    const auto bounds = peer.getBounds();
    // The call replaces the whole property, so the current position and size go in together with
    // the minimum.
    hints.flags = USSize | USPosition | PMinSize;
    hints.x = bounds.getX();
    hints.y = bounds.getY();
    hints.width = bounds.getWidth();
    hints.height = bounds.getHeight();
    hints.min_width = minimum.x;
    hints.min_height = minimum.y;
    juce::X11Symbols::getInstance()->xSetWMNormalHints(display, window, &hints);
    juce::X11Symbols::getInstance()->xFlush(display);
}
#else
void hintMinimumSize(juce::ComponentPeer&, juce::Point<int>)
{
}
#endif
