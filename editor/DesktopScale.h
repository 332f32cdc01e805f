#pragma once

// The standalone application at the desktop's scale. GTK programs take it from GDK_SCALE, which KDE
// Plasma sets and GNOME users set by hand; JUCE reads only the desktop's own settings. The application is
// the one JUCE program of its process, so it sets JUCE's scale for all its windows, once, before its window
// shows.
void followDesktopScale();
