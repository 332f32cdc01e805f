#include "TraceLog.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mavrisk
{
namespace
{
// True when the folder may hold our trace: ours, a real folder, no one else can write into it.
bool isPrivateFolder(const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = folder.getFullPathName().toStdString();
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // Ours: make sure it stays private even if an earlier version created it open.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
#else
    return folder.createDirectory().wasOk();
#endif
}
} // namespace

juce::File traceLogFolder(const juce::File& parentFolder)
{
    return parentFolder.getChildFile("Corvelle_Mavrisk");
}

std::unique_ptr<juce::FileLogger> openTraceLogIn(const juce::File& parentFolder)
{
    const auto folder = traceLogFolder(parentFolder);
    if (!isPrivateFolder(folder))
        return nullptr;
    return std::make_unique<juce::FileLogger>(folder.getChildFile("ui_trace.log"), "Mavrisk UI<->DSP trace",
                                              128 * 1024);
}

std::unique_ptr<juce::FileLogger> openTraceLog()
{
    return openTraceLogIn(juce::File::getSpecialLocation(juce::File::tempDirectory));
}
} // namespace mavrisk
