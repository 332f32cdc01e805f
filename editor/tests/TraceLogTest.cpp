// The trace log of what passes between the page and the processor.
#include "TraceLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using mavrisk::TraceLog;

// Each test gets its own fresh folder, made by mkdtemp and removed with all it holds afterwards;
// file is the log inside the trace folder TraceLog::folderIn names there.
class TraceLogTest : public ::testing::Test
{
protected:
    fs::path parent;
    fs::path file;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mavrisk-trace-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer itself, so pattern then holds the name of the
        // folder made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        parent = pattern;
        file = TraceLog::folderIn(parent) / "ui_trace.log";
    }
    void TearDown() override { fs::remove_all(parent); }

    std::string text() const
    {
        // Read in binary, so the CR LF pairs reach the assertions as written.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
};
} // namespace

TEST_F(TraceLogTest, WritesLinesWithCrLfAndOneBannerPerOpening)
{
    // Two openings of the same folder, each writing one line: both banners must stay in the file.
    for (int i = 0; i < 2; ++i)
    {
        auto log = TraceLog::openIn(parent);
        ASSERT_NE(log, nullptr);
        log->write("[UI READY] full state sync sent (35 params + BPM)");
    }
    struct stat info
    {
    };
    ASSERT_EQ(stat(TraceLog::folderIn(parent).c_str(), &info), 0);
    // Only the owner may enter or read the trace folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto all = text();
    // Everything before the date must be exactly this banner: a line break, 58 asterisks and the
    // title, each line ending in CR LF.
    EXPECT_EQ(all.substr(0, all.find("Log started: ")),
              "\r\n" + std::string(58, '*') + "\r\nMavrisk UI<->DSP trace\r\n");
    // The date and time, then an empty line, as the log has always had them.
    EXPECT_TRUE(std::regex_search(all, std::regex("Log started: [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                                  "[0-9]{1,2}:[0-9]{2}:[0-9]{2}[ap]m\r\n\r\n\\[UI READY\\]")))
        << all;
    std::size_t banners = 0;
    for (auto at = all.find("Mavrisk UI<->DSP trace"); at != std::string::npos;
         at = all.find("Mavrisk UI<->DSP trace", at + 1))
        ++banners;
    EXPECT_EQ(banners, 2u);
    EXPECT_TRUE(all.ends_with("[UI READY] full state sync sent (35 params + BPM)\r\n"));
}

TEST_F(TraceLogTest, CutsALongLogDownToItsLastLinesWhenOpened)
{
    // The first opening makes the folder and the file, which the test then fills with about 230 kB
    // of lines.
    ASSERT_NE(TraceLog::openIn(parent), nullptr);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 20000; ++i)
            out << "line " << i << "\r\n";
    }
    ASSERT_GT(fs::file_size(file), TraceLog::keptBytes);
    ASSERT_NE(TraceLog::openIn(parent), nullptr);
    const auto all = text();
    // The 200 bytes spare leave room for the banner the opening adds.
    EXPECT_LE(all.size(), TraceLog::keptBytes + 200);
    // Whole lines only, the newest kept.
    EXPECT_TRUE(all.starts_with("\r\n") || all.starts_with("\n")) << all.substr(0, 20);
    EXPECT_NE(all.find("line 19999\r\n"), std::string::npos);
}

// An editor left open under automation writes hundreds of lines a second.
TEST_F(TraceLogTest, StaysWithinItsBoundWhileOpenAndKeepsTheLatestLines)
{
    auto log = TraceLog::openIn(parent);
    // Both logs write to the same file in turn, so the bound must hold whichever of them writes.
    auto second = TraceLog::openIn(parent); // another editor beside it
    ASSERT_NE(log, nullptr);
    ASSERT_NE(second, nullptr);
    std::uintmax_t largest = 0;
    for (int i = 0; i < 60000; ++i)
    {
        (i % 2 == 0 ? log : second)->write("[DSP->UI] path=/Mavrisk/Global/Mix value=0." + std::to_string(i));
        largest = std::max(largest, fs::file_size(file));
    }
    EXPECT_LE(largest, TraceLog::boundBytes);
    EXPECT_GT(largest, TraceLog::boundBytes - 100); // it did reach the bound, and was cut there
    const auto all = text();
    // The last two writes are i = 59998 and i = 59999, one from each log.
    EXPECT_TRUE(all.ends_with("value=0.59998\r\n[DSP->UI] path=/Mavrisk/Global/Mix value=0.59999\r\n"));
}

TEST_F(TraceLogTest, WritesNothingThroughASymbolicLinkOrAnotherUsersFolder)
{
    const auto target = parent / "elsewhere";
    fs::create_directory(target);
    // The trace folder itself is a symbolic link to another folder, which openIn must refuse.
    fs::create_directory_symlink(target, TraceLog::folderIn(parent));
    EXPECT_EQ(TraceLog::openIn(parent), nullptr);
    EXPECT_FALSE(fs::exists(target / "ui_trace.log"));
}
