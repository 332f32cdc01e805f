#pragma once

#include "ControlZones.h"

struct UI;

// The engine's control tree (see UI.h), walked over a set of zones: the engine's own, or a set of its
// own for a walk that only wants to know the controls (their paths, ranges and menus) without an engine.
void describeControls(UI& ui, ControlZones& zones);
