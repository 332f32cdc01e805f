#pragma once

#include <string>

namespace mavrisk
{
// The script injected into every document of the page, before the page's own scripts: it gives the page
// window.onParamChange, which sends "uiParamChange" to the host, and sends "uiReady" once the page has
// defined window.setParam.
const std::string& bridgeScript();
} // namespace mavrisk
