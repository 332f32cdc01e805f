#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells a host that embeds the editor's window through suil (jalv, Ardour) the smallest size the
// window takes. suil reads it from the window's size hints and otherwise takes the size the editor
// first asked for as the smallest, so the host window could only grow. JUCE rewrites those hints
// whenever it moves or resizes the window, so this runs after every change of the editor's bounds.
void hintMinimumSize(juce::ComponentPeer& peer, juce::Point<int> minimum);
