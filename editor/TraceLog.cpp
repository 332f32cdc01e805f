#include "TraceLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mavrisk
{
namespace
{
// True when the folder may hold our trace: ours, a real folder, no one else can write into it.
bool isPrivateFolder(const std::filesystem::path& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // Ours: make sure it stays private even if an earlier version created it open.
    return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// "14 Dec 2026 3:38:20am": the local time as the banner has always shown it.
std::string bannerTime()
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d %s %d %d:%02d:%02d%s", local.tm_mday, months[local.tm_mon],
                  local.tm_year + 1900, hour, local.tm_min, local.tm_sec, local.tm_hour >= 12 ? "pm" : "am");
    return text;
}
} // namespace

std::filesystem::path TraceLog::temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::filesystem::path TraceLog::folderIn(const std::filesystem::path& parentFolder)
{
    return parentFolder / "Corvelle_Mavrisk";
}

std::unique_ptr<TraceLog> TraceLog::open()
{
    return openIn(temporaryFolder());
}

std::unique_ptr<TraceLog> TraceLog::openIn(const std::filesystem::path& parentFolder)
{
    const auto folder = folderIn(parentFolder);
    if (!isPrivateFolder(folder))
        return nullptr;
    const int fd =
        ::open((folder / "ui_trace.log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TraceLog> log(new TraceLog(fd));
    log->cutDown();
    log->write("\r\n**********************************************************\r\nMavrisk UI<->DSP trace\r\n"
               "Log started: " +
               bannerTime() + "\r\n");
    return log;
}

TraceLog::TraceLog(int descriptor) : fd(descriptor)
{
}

TraceLog::~TraceLog()
{
    ::close(fd);
}

void TraceLog::write(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");
    // A line that would take the log past its bound cuts it down first: it never grows beyond.
    const auto end = lseek(fd, 0, SEEK_END);
    if (end > 0 && static_cast<std::uintmax_t>(end) + bytes.size() > boundBytes)
        cutDown();
    writeAll(fd, bytes);
}

// Keeps the last keptBytes, from the first line break in them on, in place: every editor writing to the
// file (each appends through a descriptor of its own) goes on writing to the same file.
void TraceLog::cutDown()
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || static_cast<std::uintmax_t>(info.st_size) <= keptBytes)
        return;
    std::vector<char> tail(keptBytes);
    const auto got = pread(fd, tail.data(), tail.size(), static_cast<off_t>(info.st_size - keptBytes));
    if (got <= 0)
        return;
    const std::string_view kept(tail.data(), static_cast<std::size_t>(got));
    const auto lineBreak = kept.find_first_of("\r\n");
    if (lineBreak == std::string_view::npos || ftruncate(fd, 0) != 0)
        return;
    writeAll(fd, kept.substr(lineBreak));
}
} // namespace mavrisk
