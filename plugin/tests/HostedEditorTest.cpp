// Before the X headers, whose None would rename one of its types.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "HostedPlugin.h"

#include <atomic>
#include <dlfcn.h>
#include <spawn.h>
#include <string_view>

// The built plug-ins' editors opened by a host that is no JUCE application, on an X server without a
// window manager, as a host built on Python or plain Xlib runs them; resized, closed and opened again
// at once, with one start of the web-view helper all along. JUCE installs no X error handler
// in a plug-in (nor in a host that is no JUCE application), and on such a server JUCE's window code
// provokes an X error as it puts the window on screen; Xlib's default handler then ends the host.
// Each format runs in a child process (this program, started again under its own Xvfb).
namespace
{
// Like Xlib's default handler, but only for the plug-in's connection: the host's own JUCE windows
// provoke the same error on its connection, which a real host would not have.
int endTheHostOnAnyPluginError(::Display* display, XErrorEvent* error)
{
    if (display == juce::XWindowSystem::getInstance()->getDisplay())
        return 0;
    std::fprintf(stderr, "X error %d (request %d, resource %lu) from the plug-in: the host would end here\n",
                 static_cast<int>(error->error_code), static_cast<int>(error->request_code),
                 static_cast<unsigned long>(error->resourceid));
    std::_Exit(3);
}

constexpr const char* openedLine = "the editor opened and its page is ready";

// How many times the plug-in started its web-view helper: it does so through posix_spawn, which this
// program defines (and exports to the plug-in it loads) to count the starts.
std::atomic<int> helperStarts{0};

// Runs the host's message loop until the trace has `count` full syncs of the page (a minute at most).
bool waitForReadyPages(int count)
{
    const auto trace = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("Corvelle_Mavrisk/ui_trace.log");
    const auto syncs = [&]
    {
        const auto text = trace.loadFileAsString().toStdString();
        int n = 0;
        for (auto at = text.find("[UI READY]"); at != std::string::npos; at = text.find("[UI READY]", at + 1))
            ++n;
        return n;
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (syncs() < count)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    return true;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int
posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const environment[])
{
    static const auto spawn =
        reinterpret_cast<decltype(&posix_spawn)>(dlvsym(RTLD_NEXT, "posix_spawn", "GLIBC_2.15"));
    if (std::string_view(path).ends_with("/MavriskWebView"))
        ++helperStarts;
    return spawn(pid, path, actions, attributes, argv, environment);
}

int openEditorInChildProcess(const juce::String& formatName)
{
    juce::XWindowSystem::getInstance(); // opens the host's connection and binds Xlib
    juce::X11Symbols::getInstance()->xSetErrorHandler(endTheHostOnAnyPluginError);
    HostedPlugin plugin(formatName);
    if (!plugin.load())
    {
        std::fprintf(stderr, "%s\n", plugin.error.toRawUTF8());
        return 2;
    }
    const auto open = [&plugin]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.instance->createEditor());
        if (editor != nullptr)
        {
            editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible(true);
        }
        return editor;
    };
    auto editor = open();
    if (editor == nullptr || !waitForReadyPages(1))
    {
        std::fprintf(stderr, "the page never became ready\n");
        return 1;
    }
    // The host resizes the window, closes the editor and opens it again at once: one helper all along.
    for (const int width : {1000, 1800, 1400})
        editor->setSize(width, width * 781 / 1400);
    editor.reset();
    editor = open();
    if (editor == nullptr || !waitForReadyPages(2))
    {
        std::fprintf(stderr, "the page did not come back\n");
        return 1;
    }
    std::printf("helper starts: %d\n", helperStarts.load());
    editor.reset();
    plugin.instance.reset();
    std::printf("%s\n", openedLine);
    return 0;
}

class HostedEditor : public ::testing::TestWithParam<const char*>
{
};

TEST_P(HostedEditor, OpensOnAnXServerWithoutAWindowManager)
{
    juce::TemporaryFile scratch;
    ASSERT_TRUE(scratch.getFile().createDirectory());
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    // A fresh Xvfb of its own, with nothing on it that would have created the window manager's atoms.
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray{"env", "TMPDIR=" + scratch.getFile().getFullPathName(),
                                              "xvfb-run", "-a", self, "--open-editor-in-child", GetParam()},
                            juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE(child.waitForProcessToFinish(120000));
    // ChildProcess reports a child killed by a signal as exit code 0: the child also says so.
    EXPECT_TRUE(output.contains(openedLine)) << output;
    EXPECT_TRUE(output.contains("helper starts: 1\n")) << output;
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    scratch.getFile().deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedEditor, ::testing::Values("VST3", "LV2"));
