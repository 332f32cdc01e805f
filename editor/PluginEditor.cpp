#include "PluginEditor.h"

#include "PageResource.h"
#include "PluginProcessor.h"
#include "TraceLog.h"

MavriskAudioProcessorEditor::MavriskAudioProcessorEditor(MavriskAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p),
      bridge(
          p, [&p] { return p.hostTempo.load(std::memory_order_relaxed); },
          [this](const juce::String& expression)
          {
              if (webView != nullptr)
                  webView->evaluateJavascript(expression);
          },
          [this](const juce::String& line) { trace(line); })
{
    traceLog = mavrisk::openTraceLog();
    webView = std::make_unique<mavrisk::WebBrowserComponent>(createWebOptions());
    addAndMakeVisible(*webView);

    setResizable(true, true);
    setResizeLimits(350, 195, 2800, 1562);
    getConstrainer()->setFixedAspectRatio(1400.0 / 781.0);
    setSize(1400, 781);

    webView->goToURL(mavrisk::WebBrowserComponent::getResourceProviderRoot());
    startTimer(33);
}

MavriskAudioProcessorEditor::~MavriskAudioProcessorEditor()
{
    stopTimer();
    traceLog.reset();
    webView.reset();
}

const juce::String& MavriskAudioProcessorEditor::getBridgeScript()
{
    static const juce::String script = R"JS(
        (function () {
          window.onParamChange = function (path, value) {
            try {
              window.__JUCE__.backend.emitEvent('uiParamChange', { path: path, value: value });
            } catch (e) {
              console.error('Mavrisk native bridge failed:', e);
            }
          };

          var uiReadySent = false;
          function trySignalUiReady () {
            if (uiReadySent || typeof window.setParam !== 'function') return;
            uiReadySent = true;
            try { window.__JUCE__.backend.emitEvent('uiReady', {}); } catch (e) {}
          }
          var uiReadyPoll = setInterval(function () {
            trySignalUiReady();
            if (uiReadySent) clearInterval(uiReadyPoll);
          }, 50);
          trySignalUiReady();
        })();
    )JS";
    return script;
}

mavrisk::WebBrowserComponent::Options MavriskAudioProcessorEditor::createWebOptions()
{
    using Options = mavrisk::WebBrowserComponent::Options;
    return Options{}
        .withBackend(Options::Backend::webview2)
        .withWinWebView2Options(Options::WinWebView2{}.withUserDataFolder(
            mavrisk::traceLogFolder(juce::File::getSpecialLocation(juce::File::tempDirectory))))
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider([](const juce::String& path) { return mavrisk::pageResource(path); })
        .withUserScript(getBridgeScript())
        .withEventListener("uiParamChange", [this](juce::var payload) { bridge.uiParamChange(payload); })
        .withEventListener("uiReady", [this](juce::var) { bridge.uiReady(); });
}

void MavriskAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds(getLocalBounds());
}

void MavriskAudioProcessorEditor::timerCallback()
{
    bridge.poll();
}

void MavriskAudioProcessorEditor::trace(const juce::String& line)
{
    if (traceLog != nullptr)
        traceLog->logMessage(line);
}
