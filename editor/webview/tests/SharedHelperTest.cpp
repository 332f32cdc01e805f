// The helper every editor of a process shares, with small shell scripts in place of the web-view helper:
// each writes its process id beside itself and then behaves as a helper that works, dies or will not
// leave. The host's UI thread is the test's thread; nothing calls dispatch() unless the test does, as in
// an LV2 host once its last editor has closed.
#include "SharedHelper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using mavrisk::webview::Frame;
using mavrisk::webview::SharedHelper;
using namespace std::chrono_literals;

namespace
{
// A helper that stays until its socket closes, as the real one does.
constexpr const char* leavesWhenClosed = "exec cat <&3 >/dev/null\n";
// One that closes its socket (so its end arrives) and stays anyway.
constexpr const char* endsButStays = "exec 3>&-\nexec sleep 60\n";
// One that stays after its socket has closed.
constexpr const char* staysWhenClosed = "cat <&3 >/dev/null\necho $$ >> \"$0.closed\"\nexec sleep 60\n";

struct RecordingView final : SharedHelper::View
{
    std::vector<Frame> frames;
    int stops = 0;
    void handleFrame(Frame frame) override { frames.push_back(std::move(frame)); }
    void helperStopped() override { ++stops; }
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds longest = 10s)
{
    for (const auto deadline = std::chrono::steady_clock::now() + longest;
         std::chrono::steady_clock::now() < deadline;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Gone, and waited for: a zombie still answers a signal of 0.
bool gone(pid_t process)
{
    return kill(process, 0) != 0 && errno == ESRCH;
}

template <typename Action> std::chrono::milliseconds timed(Action&& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class SharedHelperTest : public ::testing::Test
{
protected:
    // The UI thread never waits this long; a helper that will not leave is given two seconds.
    static constexpr auto longestWait = 500ms;

    std::filesystem::path folder;

    void SetUp() override
    {
        char name[] = "/tmp/mavrisk-shared-helper-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        setenv("DISPLAY", ":0", 0); // the helper is never asked to show anything
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string script(const std::string& name, const std::string& body)
    {
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\necho $$ >> \"$0.pids\"\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    static std::vector<pid_t> pidsIn(const std::string& file)
    {
        std::vector<pid_t> pids;
        std::ifstream in(file);
        for (pid_t pid = 0; in >> pid;)
            pids.push_back(pid);
        return pids;
    }

    static std::vector<pid_t> started(const std::string& helper) { return pidsIn(helper + ".pids"); }

    static bool arrivalWaits(const SharedHelper& shared, std::chrono::milliseconds longest = 10s)
    {
        pollfd readable{shared.arrivalDescriptor(), POLLIN, 0};
        return poll(&readable, 1, static_cast<int>(longest.count())) == 1;
    }
};
} // namespace

TEST_F(SharedHelperTest, ViewsShareOneHelperThatLingersAfterTheLastAndThenLeaves)
{
    const auto helper = script("helper", leavesWhenClosed);
    SharedHelper shared(helper);
    RecordingView first, second, third;
    std::string failure;
    const auto firstId = shared.attach(first, failure);
    const auto secondId = shared.attach(second, failure);
    ASSERT_TRUE(firstId && secondId) << failure;
    EXPECT_NE(*firstId, *secondId);
    ASSERT_TRUE(waitUntil([&] { return started(helper).size() == 1; }));

    shared.detach(*firstId);
    shared.detach(*secondId);
    const auto thirdId = shared.attach(third, failure); // within the linger time: the same helper
    ASSERT_TRUE(thirdId);
    shared.detach(*thirdId);
    const auto pid = started(helper).front();
    EXPECT_TRUE(waitUntil([&] { return gone(pid); }, SharedHelper::linger + 10s));
    EXPECT_EQ(started(helper).size(), 1u);
    shared.dispatch();
    EXPECT_EQ(first.stops + second.stops + third.stops, 0) << "a helper that leaves has not stopped";
}

TEST_F(SharedHelperTest, AHelperThatDiesStopsEveryViewAndTheNextViewStartsAfresh)
{
    const auto helper = script("helper", leavesWhenClosed);
    SharedHelper shared(helper);
    RecordingView first, second, next;
    std::string failure;
    ASSERT_TRUE(shared.attach(first, failure) && shared.attach(second, failure)) << failure;
    ASSERT_TRUE(waitUntil([&] { return started(helper).size() == 1; }));
    kill(started(helper).front(), SIGKILL);
    ASSERT_TRUE(arrivalWaits(shared));
    shared.dispatch();
    EXPECT_EQ(first.stops, 1);
    EXPECT_EQ(second.stops, 1);

    ASSERT_TRUE(shared.attach(next, failure));
    EXPECT_TRUE(waitUntil([&] { return started(helper).size() == 2; }));
    shared.dispatch();
    EXPECT_EQ(next.stops, 0);
}

// In an LV2 host nothing calls dispatch() between the last editor closing and the next opening.
TEST_F(SharedHelperTest, AHelperThatDiesWhileLingeringIsReplacedByTheNextView)
{
    const auto helper = script("helper", leavesWhenClosed);
    SharedHelper shared(helper);
    RecordingView closed, next;
    std::string failure;
    const auto closedId = shared.attach(closed, failure);
    ASSERT_TRUE(closedId) << failure;
    ASSERT_TRUE(waitUntil([&] { return started(helper).size() == 1; }));
    shared.detach(*closedId);
    const auto dead = started(helper).front();
    kill(dead, SIGKILL);
    ASSERT_TRUE(arrivalWaits(shared)) << "its end arrives";

    ASSERT_TRUE(shared.attach(next, failure)) << failure;
    shared.dispatch();
    EXPECT_EQ(next.stops, 0) << "the next editor shows the page, not \"stopped\"";
    EXPECT_TRUE(waitUntil([&] { return started(helper).size() == 2; })) << "a new helper starts";
    EXPECT_TRUE(waitUntil([&] { return gone(dead); })) << "the dead one is waited for";
}

// However the UI thread lets go of a helper that does not leave, it returns at once; the helper is killed
// and waited for behind its back.
TEST_F(SharedHelperTest, TheUiThreadNeverWaitsForAHelperThatStays)
{
    using Helper = std::unique_ptr<SharedHelper>;
    struct Case
    {
        const char* name;
        const char* helper;
        bool viewClosesFirst;
        // Lets go of the helper; gives how long the UI thread waited for it.
        std::function<std::chrono::milliseconds(Helper&, const std::string& helper)> letGo;
    };
    const Case cases[] = {
        {"its end dispatched", endsButStays, false,
         [](Helper& shared, const std::string&)
         {
             EXPECT_TRUE(arrivalWaits(*shared));
             return timed([&] { shared->dispatch(); });
         }},
        {"the next view attached after the linger", staysWhenClosed, true,
         [](Helper& shared, const std::string& helper)
         {
             EXPECT_TRUE(
                 waitUntil([&] { return !pidsIn(helper + ".closed").empty(); }, SharedHelper::linger + 10s))
                 << "the linger ends";
             RecordingView next;
             std::string failure;
             return timed([&] { EXPECT_TRUE(shared->attach(next, failure)) << failure; });
         }},
        {"the shared helper destroyed", staysWhenClosed, false,
         [](Helper& shared, const std::string&) { return timed([&] { shared.reset(); }); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto helper = script(c.name, c.helper);
        auto shared = std::make_unique<SharedHelper>(helper);
        RecordingView view;
        std::string failure;
        const auto id = shared->attach(view, failure);
        ASSERT_TRUE(id) << failure;
        ASSERT_TRUE(waitUntil([&] { return started(helper).size() == 1; }));
        if (c.viewClosesFirst)
            shared->detach(*id);
        EXPECT_LT(c.letGo(shared, helper), longestWait);
        shared.reset();
        for (const auto pid : started(helper))
            EXPECT_TRUE(waitUntil([&] { return gone(pid); })) << "killed after its grace, and waited for";
    }
}
