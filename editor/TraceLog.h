#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace mavrisk
{
// The trace of every value that crosses the bridge: "ui_trace.log" in the folder "Corvelle_Mavrisk" of
// the temporary folder ($TMPDIR, else /tmp). Each opening cuts a long log down to its last 128 KB and
// writes a banner; each line ends with CR LF and goes to the file at once, through a file kept open
// (a crash loses nothing written). A log that grows past 1 MB while open is cut down again, so an editor
// left open under automation cannot fill the temporary folder (on many systems, memory).
//
// The temporary folder is shared on Linux: the folder is created private to the user (0700), and nothing
// is traced when it is a symbolic link or belongs to someone else, so another user cannot point our
// writes at a file of theirs.
class TraceLog
{
public:
    static constexpr std::uintmax_t keptBytes = 128 * 1024; // what a cut keeps
    static constexpr std::uintmax_t boundBytes = 1024 * 1024;

    // Nothing when the folder is not private to us or the file cannot be opened.
    static std::unique_ptr<TraceLog> open();
    static std::unique_ptr<TraceLog> openIn(const std::filesystem::path& parentFolder);

    static std::filesystem::path temporaryFolder();
    static std::filesystem::path folderIn(const std::filesystem::path& parentFolder);

    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    void write(std::string_view line);

private:
    explicit TraceLog(int descriptor);
    void cutDown();

    int fd;
};
} // namespace mavrisk
