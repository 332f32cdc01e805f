// Before the X headers, whose None would rename one of its types.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "HostedPlugin.h"

// The built plug-ins' editors opened by a host that is no JUCE application, on an X server without a
// window manager, as a host built on Python or plain Xlib runs them. JUCE installs no X error handler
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
} // namespace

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
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.instance->createEditor());
    if (editor == nullptr)
        return 2;
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);

    const auto trace = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("Corvelle_Mavrisk/ui_trace.log");
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!trace.loadFileAsString().contains("[UI READY]"))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            std::fprintf(stderr, "the page never became ready\n");
            return 1;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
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
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    scratch.getFile().deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedEditor, ::testing::Values("VST3", "LV2"));
