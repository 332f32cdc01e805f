#include "PluginEditor.h"

#include "BridgeScript.h"
#include "DesktopScale.h"
#include "PageEvent.h"
#include "PageResource.h"
#include "PluginProcessor.h"

MavriskAudioProcessorEditor::MavriskAudioProcessorEditor(MavriskAudioProcessor& p)
    : juce::AudioProcessorEditor(p), bridge(
                                         p, [&p] { return p.hostTempo.load(std::memory_order_relaxed); },
                                         [this](const juce::String& expression)
                                         {
                                             if (webView != nullptr)
                                                 webView->evaluateJavascript(expression);
                                         },
                                         [this](const juce::String& line) { trace(line); })
{
    traceLog = mavrisk::TraceLog::open();
    webView = std::make_unique<mavrisk::WebBrowserComponent>(createWebOptions());
    addAndMakeVisible(*webView);

    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        followDesktopScale();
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
    static const juce::String script = juce::String::fromUTF8(mavrisk::bridgeScript().c_str());
    return script;
}

mavrisk::WebBrowserComponent::Options MavriskAudioProcessorEditor::createWebOptions()
{
    using Options = mavrisk::WebBrowserComponent::Options;
    return Options{}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider([](const juce::String& path) { return mavrisk::pageResource(path); })
        .withUserScript(getBridgeScript())
        .withEventTextListener([this](std::string_view json) { handlePageEvent(json); })
        .withPageHiddenUntilRevealed(juce::Colour(0xff000000u | mavrisk::stageColour),
                                     [this] { trace(mavrisk::pageShownIncompleteLine); });
}

// Read strictly, as every editor reads the page's events: the text comes from a web page.
void MavriskAudioProcessorEditor::handlePageEvent(std::string_view json)
{
    const auto event = mavrisk::readPageEvent(json);
    if (!event)
        return;
    if (event->eventId == "uiComplete")
    {
        if (webView != nullptr)
            webView->revealPage();
    }
    else
        bridge.pageEvent(*event);
}

void MavriskAudioProcessorEditor::resized()
{
    layOutWebView();
}

void MavriskAudioProcessorEditor::moved()
{
    layOutWebView();
}

void MavriskAudioProcessorEditor::parentSizeChanged()
{
    layOutWebView();
}

void MavriskAudioProcessorEditor::parentHierarchyChanged()
{
    layOutWebView();
}

// The web view is a window of its own, which nothing clips: it covers only the part of the editor that
// can be seen, and the page scales itself to fit that part and centres in it.
void MavriskAudioProcessorEditor::layOutWebView()
{
    if (webView != nullptr)
        webView->setBounds(visibleArea());
}

// The editor's bounds cut by every parent's and, within its parent, by the opaque components in front
// of it (the standalone's banner); where that leaves several pieces, the largest.
juce::Rectangle<int> MavriskAudioProcessorEditor::visibleArea() const
{
    auto area = getLocalBounds();
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        area = area.getIntersection(getLocalArea(parent, parent->getLocalBounds()));

    juce::RectangleList<int> visible(area);
    if (auto* parent = getParentComponent())
        for (int i = parent->getIndexOfChildComponent(this) + 1; i < parent->getNumChildComponents(); ++i)
            if (auto* sibling = parent->getChildComponent(i); sibling->isVisible() && sibling->isOpaque())
                visible.subtract(getLocalArea(parent, sibling->getBounds()));

    juce::Rectangle<int> largest;
    for (const auto& piece : visible)
        if (piece.getWidth() * piece.getHeight() > largest.getWidth() * largest.getHeight())
            largest = piece;
    return largest;
}

void MavriskAudioProcessorEditor::timerCallback()
{
    bridge.poll();
}

void MavriskAudioProcessorEditor::trace(const juce::String& line)
{
    if (traceLog != nullptr)
        traceLog->write(line.toStdString());
}
