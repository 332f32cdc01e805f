/*
 * Serves the editor's web view its only page: the empty path and "/" get the compiled-in HTML,
 * copied into a fresh byte buffer as text/html.
 */
#include "PageResource.h"

#include "Mavrisk_BinaryData.h"

#include <cstring>

namespace mavrisk
{
std::optional<WebBrowserComponent::Resource> pageResource(const juce::String& path)
{
    // Any other path, such as "/style.css", gets nothing.
    if (path.isNotEmpty() && path != "/")
        return std::nullopt;
    std::vector<std::byte> bytes(static_cast<size_t>(Mavrisk_BinaryData::Mavrisk_htmlSize));
    std::memcpy(bytes.data(), Mavrisk_BinaryData::Mavrisk_html, bytes.size());
    return WebBrowserComponent::Resource{std::move(bytes), "text/html"};
}
} // namespace mavrisk
