#pragma once

#include "ParameterBridge.h"
#include "TraceLog.h"
#include "XErrorGuard.h"
#include "webview/WebView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

class MavriskAudioProcessor;

// The plug-in's window: one web view showing the compiled-in page, the parameter bridge in both
// directions, its 33 ms poll, and the trace log.
// XErrorGuard comes first among the bases: in place before the host puts the window on screen, and
// until the last of JUCE's window code has run in the base destructors.
class MavriskAudioProcessorEditor : private XErrorGuard,
                                    public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    explicit MavriskAudioProcessorEditor(MavriskAudioProcessor&);
    ~MavriskAudioProcessorEditor() override;

    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;

    // The exact script injected into every document of the page.
    static const juce::String& getBridgeScript();

private:
    friend class EditorTestAccess;

    void timerCallback() override;
    mavrisk::WebBrowserComponent::Options createWebOptions();
    void handlePageEvent(std::string_view json);
    void trace(const juce::String& line);
    void layOutWebView();
    juce::Rectangle<int> visibleArea() const;

    // paramsByPath, lastSentValues, lastSentBpm and uiIsReady live in the bridge.
    mavrisk::ParameterBridge bridge;
    // Declared last but one and destroyed before the bridge: the callbacks it holds point at this editor.
    std::unique_ptr<mavrisk::WebBrowserComponent> webView;
    std::unique_ptr<mavrisk::TraceLog> traceLog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MavriskAudioProcessorEditor)
};
