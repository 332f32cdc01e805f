#pragma once

#include <string>

namespace mavrisk
{
// The script injected into every document of the page, before the page's own scripts: it gives the page
// window.onParamChange, which sends "uiParamChange" to the host, sends "uiReady" once the page has defined
// window.setParam, and "uiComplete" once the page has drawn itself whole after the host's full sync (which
// ends with pageSyncedCall).
const std::string& bridgeScript();

inline constexpr const char* pageSyncedCall = "window.__mavriskPageSynced();";

// The page's background colour (0xRRGGBB), which everything an editor shows before the page wears.
inline constexpr unsigned stageColour = 0x08161c;

// The trace line of a page shown before it said it was complete.
inline constexpr const char* pageShownIncompleteLine =
    "[UI SHOWN] the page did not complete within 10 s: shown as it is";
} // namespace mavrisk
