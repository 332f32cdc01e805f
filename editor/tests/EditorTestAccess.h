#pragma once

#include "PluginEditor.h"

// Reaches into an editor for what only tests and the test host need.
class EditorTestAccess
{
public:
    static void poll(MavriskAudioProcessorEditor& editor) { editor.timerCallback(); }
    static mavrisk::ParameterBridge& bridge(MavriskAudioProcessorEditor& editor) { return editor.bridge; }
    static mavrisk::WebBrowserComponent* webView(MavriskAudioProcessorEditor& editor)
    {
        return editor.webView.get();
    }
};
