#pragma once

// The web view the editor uses: JUCE 8's own component where it exists, this project's layer with
// the same interface on JUCE 7.

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_MAJOR_VERSION >= 8
namespace mavrisk
{
using WebBrowserComponent = juce::WebBrowserComponent;
}
#else
#include "WebBrowserComponent.h"
#endif
