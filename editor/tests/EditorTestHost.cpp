// A minimal host for the end-to-end editor tests under Xvfb: owns two MavriskAudioProcessors, as a
// DAW owns two instances of the plug-in in one process, and shows their editors in borderless windows
// (instance 0 at the screen's top-left corner, instance 1 below it). It takes commands on stdin,
// each for instance 0 unless it begins with "1:":
//   set <path> <value in the parameter's units> | get <path> | tempo <bpm> | eval <script>
//   close | open | hide | show | automate <on|off> | quit
// -> OPENED <n>, CLOSED <n>, VALUE <n> <path> <value>, EVAL <n> <json> | EVAL-ERROR <n> <message>,
//    and HELPER STARTED whenever the web-view helper starts. Instance 0's editor opens at start.

#include "BridgeScript.h"
#include "EditorTestAccess.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <dlfcn.h>
#include <iostream>
#include <spawn.h>
#include <string_view>
#include <thread>

// The web-view helper starts through posix_spawn: this host's own definition counts the starts and
// hands every call on to the C library's.
extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const environment[])
{
    static const auto spawn =
        reinterpret_cast<decltype(&posix_spawn)>(dlvsym(RTLD_NEXT, "posix_spawn", "GLIBC_2.15"));
    if (std::string_view(path).ends_with("/MavriskWebView"))
        std::cout << "HELPER STARTED" << std::endl;
    return spawn(pid, path, actions, attributes, argv, environment);
}

namespace
{
class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow(MavriskAudioProcessor& processor, int index)
        : juce::DocumentWindow("Mavrisk " + juce::String(index), juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setContentOwned(processor.createEditor(), true);
        setTopLeftPosition(0, index * 800);
        setVisible(true);
    }

    MavriskAudioProcessorEditor& editor()
    {
        return *dynamic_cast<MavriskAudioProcessorEditor*>(getContentComponent());
    }
};

class EditorTestHost
{
public:
    EditorTestHost()
    {
        for (auto& instance : instances)
        {
            instance.processor = std::make_unique<MavriskAudioProcessor>();
            instance.processor->prepareToPlay(48000.0, 256);
        }
        open(0);
    }

    ~EditorTestHost()
    {
        for (auto& instance : instances)
        {
            instance.window.reset();
            instance.processor.reset();
        }
    }

    void command(const std::string& line)
    {
        juce::String text(line);
        int index = 0;
        if (text.startsWith("1:"))
        {
            index = 1;
            text = text.substring(2);
        }
        auto& instance = instances[static_cast<size_t>(index)];
        const auto verb = text.upToFirstOccurrenceOf(" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf(" ", false, false);
        const auto first = rest.upToFirstOccurrenceOf(" ", false, false);
        const auto second = rest.fromFirstOccurrenceOf(" ", false, false);
        const auto tag = " " + juce::String(index) + " ";
        if (verb == "set")
        {
            if (auto* p = parameter(index, first))
                p->setValueNotifyingHost(p->convertTo0to1(second.getFloatValue()));
        }
        else if (verb == "get")
        {
            if (auto* p = parameter(index, first))
                std::cout << "VALUE" << tag << first << " " << p->convertFrom0to1(p->getValue()) << std::endl;
        }
        else if (verb == "tempo")
            instance.processor->hostTempo.store(first.getFloatValue());
        else if (verb == "eval" && instance.window != nullptr)
        {
            if (auto* view = EditorTestAccess::webView(instance.window->editor()))
                view->evaluateJavascript(rest,
                                         [tag](mavrisk::WebBrowserComponent::EvaluationResult result)
                                         {
                                             if (const auto* value = result.getResult())
                                                 std::cout << "EVAL" << tag
                                                           << juce::JSON::toString(*value, true) << std::endl;
                                             else
                                                 std::cout << "EVAL-ERROR" << tag
                                                           << result.getError()->message << std::endl;
                                         });
        }
        else if (verb == "close")
        {
            instance.window.reset();
            std::cout << "CLOSED " << index << std::endl;
        }
        else if (verb == "open" && instance.window == nullptr)
            open(index);
        else if ((verb == "hide" || verb == "show") && instance.window != nullptr)
            instance.window->setVisible(verb == "show");
        else if (verb == "automate")
            automation.run(*instance.processor, first == "on");
        else if (verb == "quit")
            juce::JUCEApplication::quit();
    }

private:
    struct Instance
    {
        std::unique_ptr<MavriskAudioProcessor> processor;
        std::unique_ptr<EditorWindow> window;
    };

    void open(int index)
    {
        auto& instance = instances[static_cast<size_t>(index)];
        instance.window = std::make_unique<EditorWindow>(*instance.processor, index);
        std::cout << "OPENED " << index << std::endl;
    }

    juce::RangedAudioParameter* parameter(int index, const juce::String& path)
    {
        for (auto* p : instances[static_cast<size_t>(index)].processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
                ranged != nullptr && ranged->getParameterID() == path)
                return ranged;
        return nullptr;
    }

    // Every parameter moving, as host automation moves them, every 10 ms.
    class Automation final : private juce::Timer
    {
    public:
        void run(juce::AudioProcessor& p, bool on)
        {
            processor = &p;
            if (on)
                startTimer(10);
            else
                stopTimer();
        }

    private:
        void timerCallback() override
        {
            for (auto* parameter : processor->getParameters())
                parameter->setValueNotifyingHost(random.nextFloat());
        }

        juce::AudioProcessor* processor = nullptr;
        juce::Random random{7};
    };

    std::array<Instance, 2> instances;
    Automation automation;
};
} // namespace

// A JUCE application, as a host built with JUCE is: JUCE then installs its X error handlers, which a
// plug-in leaves to its host.
class EditorTestHostApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "mavrisk_editor_test_host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        host = std::make_unique<EditorTestHost>();
        // Commands arrive on a reader thread and run on the message thread, one after another.
        std::thread(
            []
            {
                std::string line;
                while (std::getline(std::cin, line))
                    juce::MessageManager::callAsync(
                        [line]
                        {
                            if (auto* app = dynamic_cast<EditorTestHostApp*>(getInstance()))
                                if (app->host != nullptr)
                                    app->host->command(line);
                        });
                juce::MessageManager::callAsync([] { quit(); });
            })
            .detach();
    }

    void shutdown() override { host.reset(); }

private:
    std::unique_ptr<EditorTestHost> host;
};

// START_JUCE_APPLICATION refuses to build beside plug-in code; this is what it expands to.
static juce::JUCEApplicationBase* createEditorTestHostApp()
{
    return new EditorTestHostApp();
}

int main(int argc, char* argv[])
{
    // The script the editors inject into the page, for the tests of what it does.
    if (argc == 2 && std::string_view(argv[1]) == "--print-bridge-script")
    {
        std::cout << mavrisk::bridgeScript();
        return 0;
    }
    juce::JUCEApplicationBase::createInstance = &createEditorTestHostApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
