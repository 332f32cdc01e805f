#include "DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

void followDesktopScale()
{
    // GTK's rule: a whole number, 1 or more; anything else leaves the scale as the desktop's settings give
    // it.
    const char* text = std::getenv("GDK_SCALE");
    if (text == nullptr || std::strlen(text) != 1 || text[0] < '1' || text[0] > '9')
        return;
    const double scale = text[0] - '0';
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->scale <= 0.0)
        return;
    // A display's scale is JUCE's own scale for it times the application's.
    const double displayScale = display->scale / static_cast<double>(desktop.getGlobalScaleFactor());
    desktop.setGlobalScaleFactor(static_cast<float>(scale / displayScale));
}
