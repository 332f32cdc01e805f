#include "SharedHelper.h"

#include "ChildReaper.h"
#include "WebViewHelperProcess.h"

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mavrisk::webview
{
namespace
{
// The helper beside the binary this code is in. A plug-in is loaded by its full path; only the program
// itself can have a name that is not one (its argv[0]), and the kernel knows the program's file.
std::string helperBesideThisBinary()
{
    Dl_info info{};
    std::filesystem::path binary;
    if (dladdr(reinterpret_cast<void*>(&helperBesideThisBinary), &info) != 0 && info.dli_fname != nullptr)
        binary = info.dli_fname;
    if (!binary.is_absolute())
    {
        std::error_code error;
        binary = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    return (binary.parent_path() / SharedHelper::helperFileName).string();
}
} // namespace

SharedHelper& SharedHelper::instance()
{
    static SharedHelper shared(helperBesideThisBinary());
    return shared;
}

SharedHelper::SharedHelper(std::string helperExecutable)
    : executable(std::move(helperExecutable)), arrivals(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The reaper outlives the process's own shared helper, which hands it the helper as it goes.
    ChildReaper::instance();
}

SharedHelper::~SharedHelper()
{
    stopLingering();
    {
        std::lock_guard<std::mutex> lock(helperLock);
        helper.reset();
    }
    if (arrivals >= 0)
        close(arrivals);
}

void SharedHelper::prepare()
{
    stopLingering();
    replaceIfEnded();
    std::string failure; // the view that attaches reports it
    if ((helper != nullptr || start(failure)) && views.empty())
        startLingering();
}

std::optional<std::string> SharedHelper::attach(View& view, std::string& failure)
{
    stopLingering();
    replaceIfEnded();
    if (helper == nullptr && !start(failure))
        return std::nullopt;
    auto id = std::to_string(nextViewId++);
    views[id] = &view;
    return id;
}

void SharedHelper::detach(const std::string& id)
{
    views.erase(id);
    if (views.empty())
        startLingering();
}

bool SharedHelper::send(const FrameView& frame)
{
    std::lock_guard<std::mutex> lock(helperLock);
    return helper != nullptr && helper->send(frame);
}

bool SharedHelper::start(std::string& failure)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        failure = "The editor needs an X11 display (DISPLAY is not set).";
        return false;
    }
    if (access(executable.c_str(), X_OK) != 0)
    {
        failure = "The editor's web view is missing:\n" + executable;
        return false;
    }
    const int thisHelper = ++generation;
    auto started = HelperProcess::spawn(
        executable, [this, thisHelper](Frame frame) { arrived(thisHelper, std::move(frame)); },
        [this, thisHelper] { arrived(thisHelper, std::nullopt); });
    if (started == nullptr)
    {
        failure = "The editor's web view could not be started.";
        return false;
    }
    std::lock_guard<std::mutex> lock(helperLock);
    helper = std::move(started);
    return true;
}

// On the helper's reader thread.
void SharedHelper::arrived(int fromHelper, std::optional<Frame> frame)
{
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        waiting.emplace_back(fromHelper, std::move(frame));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(arrivals, &one, sizeof one);
}

void SharedHelper::dispatch()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(arrivals, &count, sizeof count); // no longer readable
    std::deque<std::pair<int, std::optional<Frame>>> frames;
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        frames.swap(waiting);
    }
    for (auto& [fromHelper, frame] : frames)
    {
        if (fromHelper != generation)
            continue; // from a helper that has been replaced
        if (!frame)
        {
            stopViews();
            continue;
        }
        if (frame->fields.empty())
            continue;
        const auto view = views.find(frame->fields.front());
        if (view == views.end())
            continue; // a view that has gone meanwhile
        frame->fields.erase(frame->fields.begin());
        view->second->handleFrame(std::move(*frame));
    }
}

// A helper whose end has not been dispatched yet (nothing dispatches while no editor is open, as in an LV2
// host between editors) is no helper for a new view.
void SharedHelper::replaceIfEnded()
{
    if (helper != nullptr && helper->hasEnded())
        stopViews();
}

// The helper has ended: it goes, with every view, and whatever it still sends is ignored.
void SharedHelper::stopViews()
{
    {
        std::lock_guard<std::mutex> lock(helperLock);
        helper.reset();
    }
    ++generation;
    for (const auto& [id, view] : std::exchange(views, {}))
        view->helperStopped();
}

void SharedHelper::startLingering()
{
    stopLingering();
    lingerCancelled = false;
    lingering = std::thread([this] { lingerThenStop(); });
}

void SharedHelper::stopLingering()
{
    {
        std::lock_guard<std::mutex> lock(helperLock);
        lingerCancelled = true;
    }
    lingerWake.notify_all();
    if (lingering.joinable())
        lingering.join();
}

// Closing the socket makes the helper and its WebKit processes leave.
void SharedHelper::lingerThenStop()
{
    std::unique_lock<std::mutex> lock(helperLock);
    if (!lingerWake.wait_for(lock, linger, [this] { return lingerCancelled; }))
        helper.reset();
}
} // namespace mavrisk::webview
