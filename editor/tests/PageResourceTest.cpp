// The editor's page: the packed bundle, served at the web view's root and nowhere else.
#include "PageResource.h"

#include "Mavrisk_BinaryData.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PageResourceProvider, ServesThePageAtTheRootOnly)
{
    for (const char* path : {"", "/"})
    {
        const auto page = mavrisk::pageResource(path);
        ASSERT_TRUE(page.has_value()) << path;
        EXPECT_EQ(page->mimeType, "text/html");
        ASSERT_EQ(page->data.size(), static_cast<size_t>(Mavrisk_BinaryData::Mavrisk_htmlSize));
        EXPECT_EQ(std::memcmp(page->data.data(), Mavrisk_BinaryData::Mavrisk_html, page->data.size()), 0);
    }
    for (const char* path : {"/index.html", "//", "/Mavrisk.html", "x"})
        EXPECT_FALSE(mavrisk::pageResource(path).has_value()) << path;
}
