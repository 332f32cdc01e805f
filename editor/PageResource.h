#pragma once

#include "webview/WebView.h"

#include <optional>

namespace mavrisk
{
// What the editor's web view gets for a requested path: the compiled-in page for "" and "/", nothing
// for anything else.
std::optional<WebBrowserComponent::Resource> pageResource(const juce::String& path);
} // namespace mavrisk
