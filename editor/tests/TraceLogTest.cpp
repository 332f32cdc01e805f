// The trace log of what passes between the page and the processor.
#include "TraceLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class TraceLogTest : public ::testing::Test
{
protected:
    juce::TemporaryFile scratch;
    juce::File parent = scratch.getFile();
    void SetUp() override { ASSERT_TRUE(parent.createDirectory()); }
    void TearDown() override { parent.deleteRecursively(); }
};
} // namespace

TEST_F(TraceLogTest, WritesLinesWithCrLfAndOneBannerPerOpening)
{
    for (int i = 0; i < 2; ++i)
    {
        auto log = mavrisk::openTraceLogIn(parent);
        ASSERT_NE(log, nullptr);
        log->logMessage("[UI READY] full state sync sent (35 params + BPM)");
    }
    const auto folder = mavrisk::traceLogFolder(parent);
    struct stat info
    {
    };
    ASSERT_EQ(stat(folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto text = folder.getChildFile("ui_trace.log").loadFileAsString();
    EXPECT_EQ(text.upToFirstOccurrenceOf("Log started: ", false, false),
              "\r\n" + juce::String::repeatedString("*", 58) + "\r\nMavrisk UI<->DSP trace\r\n");
    EXPECT_EQ(text.length() - text.replace("Mavrisk UI<->DSP trace", "").length(), 2 * 22);
    EXPECT_TRUE(text.endsWith("[UI READY] full state sync sent (35 params + BPM)\r\n"));
}

TEST_F(TraceLogTest, CutsALongLogDownWhenOpened)
{
    const auto file = mavrisk::traceLogFolder(parent).getChildFile("ui_trace.log");
    ASSERT_TRUE(mavrisk::openTraceLogIn(parent) != nullptr);
    file.replaceWithText(juce::String::repeatedString("0123456789abcde\n", 20000));
    ASSERT_GT(file.getSize(), 131072);
    mavrisk::openTraceLogIn(parent);
    EXPECT_LE(file.getSize(), 131072 + 200);
}

TEST_F(TraceLogTest, WritesNothingThroughASymbolicLinkOrAnotherUsersFolder)
{
    const auto target = parent.getChildFile("elsewhere");
    ASSERT_TRUE(target.createDirectory());
    ASSERT_EQ(symlink(target.getFullPathName().toRawUTF8(),
                      mavrisk::traceLogFolder(parent).getFullPathName().toRawUTF8()),
              0);
    EXPECT_EQ(mavrisk::openTraceLogIn(parent), nullptr);
    EXPECT_FALSE(target.getChildFile("ui_trace.log").exists());
}
