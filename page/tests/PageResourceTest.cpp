/*
 * Checks the page packed into the binary-data resources. Looking it up by name gives the generated
 * pointer and size, with bytes identical to the bundle file on disk. Any other name, including
 * null and near misses, gives nothing and a size of 0.
 */
#include "Mavrisk_BinaryData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string bundleOnDisk()
{
    // MAVRISK_PAGE_BUNDLE names the file the packed bytes are compared against.
    std::ifstream in(MAVRISK_PAGE_BUNDLE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(PageResource, NamedLookupReturnsThePackedPage)
{
    int size = -1;
    const char* page = Mavrisk_BinaryData::getNamedResource("Mavrisk_html", size);
    ASSERT_EQ(page, Mavrisk_BinaryData::Mavrisk_html);
    ASSERT_EQ(size, Mavrisk_BinaryData::Mavrisk_htmlSize);

    const std::string onDisk = bundleOnDisk();
    ASSERT_EQ(static_cast<size_t>(size), onDisk.size());
    EXPECT_EQ(std::memcmp(page, onDisk.data(), onDisk.size()), 0);
    EXPECT_EQ(std::string(page, 15), "<!DOCTYPE html>");
}

TEST(PageResource, OtherNamesFindNothing)
{
    // The near misses differ by separator, a dropped letter or case, so only an exact match finds
    // the page.
    for (const char* name :
         {static_cast<const char*>(nullptr), "", "Mavrisk.html", "Mavrisk_htm", "mavrisk_html"})
    {
        int size = -1;
        EXPECT_EQ(Mavrisk_BinaryData::getNamedResource(name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ(size, 0);
    }
}

TEST(PageResource, ListsItsOriginalFileName)
{
    ASSERT_EQ(Mavrisk_BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ(Mavrisk_BinaryData::namedResourceList[0], "Mavrisk_html");
    EXPECT_STREQ(Mavrisk_BinaryData::originalFilenames[0], "Mavrisk.html");
    EXPECT_STREQ(Mavrisk_BinaryData::getNamedResourceOriginalFilename("Mavrisk_html"), "Mavrisk.html");
    EXPECT_EQ(Mavrisk_BinaryData::getNamedResourceOriginalFilename("Mavrisk.html"), nullptr);
}
