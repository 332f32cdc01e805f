#pragma once

#include <cstdint>

// The LV2 plug-in's ports, in index order: stereo audio in and out, one control input per host
// parameter (in the order of the control tree, from controlPortsStart), the host tempo the engine
// follows, and the optional time port through which the host reports its transport. The Turtle files,
// the plug-in and its UI all number the ports from here.
namespace Lv2Ports
{
inline constexpr std::uint32_t audioInLeft = 0;
inline constexpr std::uint32_t audioInRight = 1;
inline constexpr std::uint32_t audioOutLeft = 2;
inline constexpr std::uint32_t audioOutRight = 3;
inline constexpr std::uint32_t controlPortsStart = 4;
inline constexpr std::uint32_t parameterCount = 35;
inline constexpr std::uint32_t hostTempo = controlPortsStart + parameterCount;
inline constexpr std::uint32_t time = hostTempo + 1;
inline constexpr std::uint32_t count = time + 1;

inline constexpr const char* hostTempoSymbol = "host_tempo";
// The UI's URI: the plug-in's with this after it.
inline constexpr const char* uiUriSuffix = "#ui";
inline constexpr const char* timeSymbol = "time";
} // namespace Lv2Ports
