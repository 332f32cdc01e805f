#include "DesktopScale.h"

#include "GdkScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

void followDesktopScale()
{
    const auto gdk = gdkScale();
    if (!gdk)
        return;
    const double scale = *gdk;
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->scale <= 0.0)
        return;
    // A display's scale is JUCE's own scale for it times the application's.
    const double displayScale = display->scale / static_cast<double>(desktop.getGlobalScaleFactor());
    desktop.setGlobalScaleFactor(static_cast<float>(scale / displayScale));
}
