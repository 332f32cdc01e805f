#pragma once

#include "PluginEditor.h"

// Reaches into an editor for what only tests and the test host need.
class EditorTestAccess
{
public:
    static void poll(MavriskAudioProcessorEditor& editor) { editor.timerCallback(); }
    // A page event's text, as the web view hands it over.
    static void fromPage(MavriskAudioProcessorEditor& editor, std::string_view json)
    {
        editor.handlePageEvent(json);
    }
    static mavrisk::ParameterBridge& bridge(MavriskAudioProcessorEditor& editor) { return editor.bridge; }
    static mavrisk::WebBrowserComponent* webView(MavriskAudioProcessorEditor& editor)
    {
        return editor.webView.get();
    }
};
