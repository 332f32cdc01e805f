// A minimal host for the end-to-end editor tests under Xvfb: owns one MavriskAudioProcessor, shows its
// editor in a borderless window at the screen's top-left corner, and takes commands on stdin:
//   set <path> <value in the parameter's units> | get <path> | tempo <bpm> | eval <script>
//   close | open | quit
// -> OPENED, CLOSED, VALUE <path> <value>, EVAL <json> | EVAL-ERROR <message>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "tests/EditorTestAccess.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>
#include <thread>

namespace
{
class EditorWindow final : public juce::DocumentWindow
{
public:
    explicit EditorWindow(MavriskAudioProcessor& processor)
        : juce::DocumentWindow("Mavrisk", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setContentOwned(processor.createEditor(), true);
        setTopLeftPosition(0, 0);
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
        processor = std::make_unique<MavriskAudioProcessor>();
        processor->prepareToPlay(48000.0, 256);
        open();
    }

    ~EditorTestHost()
    {
        window.reset();
        processor.reset();
    }

    void command(const std::string& line)
    {
        const juce::String text(line);
        const auto verb = text.upToFirstOccurrenceOf(" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf(" ", false, false);
        const auto first = rest.upToFirstOccurrenceOf(" ", false, false);
        const auto second = rest.fromFirstOccurrenceOf(" ", false, false);
        if (verb == "set")
        {
            if (auto* p = parameter(first))
                p->setValueNotifyingHost(p->convertTo0to1(second.getFloatValue()));
        }
        else if (verb == "get")
        {
            if (auto* p = parameter(first))
                std::cout << "VALUE " << first << " " << p->convertFrom0to1(p->getValue()) << std::endl;
        }
        else if (verb == "tempo")
            processor->hostTempo.store(first.getFloatValue());
        else if (verb == "eval" && window != nullptr)
        {
            if (auto* view = EditorTestAccess::webView(window->editor()))
                view->evaluateJavascript(rest,
                                         [](mavrisk::WebBrowserComponent::EvaluationResult result)
                                         {
                                             if (const auto* value = result.getResult())
                                                 std::cout << "EVAL " << juce::JSON::toString(*value, true)
                                                           << std::endl;
                                             else
                                                 std::cout << "EVAL-ERROR " << result.getError()->message
                                                           << std::endl;
                                         });
        }
        else if (verb == "close")
        {
            window.reset();
            std::cout << "CLOSED" << std::endl;
        }
        else if (verb == "open" && window == nullptr)
            open();
        else if (verb == "quit")
            juce::JUCEApplication::quit();
    }

private:
    void open()
    {
        window = std::make_unique<EditorWindow>(*processor);
        std::cout << "OPENED" << std::endl;
    }

    juce::RangedAudioParameter* parameter(const juce::String& path)
    {
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
                ranged != nullptr && ranged->getParameterID() == path)
                return ranged;
        return nullptr;
    }

    std::unique_ptr<MavriskAudioProcessor> processor;
    std::unique_ptr<EditorWindow> window;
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
    juce::JUCEApplicationBase::createInstance = &createEditorTestHostApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
