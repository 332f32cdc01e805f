#pragma once

#include "PluginState.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

// What the VST3 component saves: the plug-in's state (PluginState) and after it the trailer that
// earlier releases' wrapper appended, which carries the bypass: eight zero bytes, a serialised tree
// "JUCEPrivateData" holding the boolean property "Bypass", the tree's size as a 64-bit little-endian
// number, and the text "JUCEPrivateData". Sessions and presets saved by those releases restore, and a
// session saved now opens in them.
namespace Vst3ComponentState
{
std::string write(std::span<const float> values, bool bypass, const PluginState::Shape& shape = {});

struct Restored
{
    // As PluginState::read gives it: nothing when the state is not ours.
    std::optional<PluginState::Restored> state;
    // Nothing when the state has no trailer (factory presets), or one that says nothing of it.
    std::optional<bool> bypass;
};

// Reads within `size` whatever the trailer claims.
Restored read(const void* data, std::size_t size);
} // namespace Vst3ComponentState
