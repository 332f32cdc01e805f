// Wherever a host puts the editor and however it sizes it, the web view (a window of its own, which
// nothing clips) covers exactly the part of the editor that can be seen, and the page scales itself
// into that part. Without a display: the web view shows its message instead of starting.
#include "EditorTestAccess.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
struct Opaque : juce::Component
{
    Opaque() { setOpaque(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }
};
} // namespace

TEST(EditorLayout, TheWebViewCoversOnlyWhatCanBeSeen)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const ScopedEnvironment noDisplay("DISPLAY", nullptr);
    juce::TemporaryFile scratch;
    ASSERT_TRUE(scratch.getFile().createDirectory());
    const ScopedEnvironment temporaryFolder("TMPDIR", scratch.getFile().getFullPathName().toRawUTF8());
    const auto processor = std::make_unique<MavriskAudioProcessor>(); // tens of megabytes: never on the stack

    struct Case
    {
        const char* host;
        juce::Rectangle<int> parent;       // the area the host gives
        juce::Rectangle<int> editor;       // where its wrapper puts the editor in it
        juce::Rectangle<int> banner;       // an opaque component in front, or empty
        juce::Rectangle<int> expectedView; // in the editor's coordinates
    };
    const Case cases[] = {
        {"exactly the area", {0, 0, 1400, 781}, {0, 0, 1400, 781}, {}, {0, 0, 1400, 781}},
        {"an editor taller than the area (a ratio forced on a host's size)",
         {0, 0, 1800, 975},
         {0, 0, 1800, 1004},
         {},
         {0, 0, 1800, 975}},
        {"an editor pushed up out of the area",
         {0, 0, 1800, 1000},
         {0, -112, 1800, 1004},
         {},
         {0, 112, 1800, 892}},
        {"an editor pushed down, its bottom cut",
         {0, 0, 1000, 600},
         {0, 111, 1000, 558},
         {},
         {0, 0, 1000, 489}},
        {"a banner over the editor's top",
         {0, 0, 1400, 811},
         {0, 16, 1400, 781},
         {0, 0, 1400, 30},
         {0, 14, 1400, 767}},
        {"an editor smaller than the area", {0, 0, 2000, 1000}, {300, 100, 1400, 781}, {}, {0, 0, 1400, 781}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.host);
        juce::Component parent;
        parent.setBounds(c.parent);
        auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor->createEditor());
        parent.addAndMakeVisible(*editor);
        Opaque banner;
        if (!c.banner.isEmpty())
        {
            banner.setBounds(c.banner);
            parent.addAndMakeVisible(banner);
        }
        editor->setBounds(c.editor);
        auto* view = EditorTestAccess::webView(dynamic_cast<MavriskAudioProcessorEditor&>(*editor));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getBounds(), c.expectedView);

        // The host gives a new area: the view follows.
        parent.setSize(c.parent.getWidth() / 2, c.parent.getHeight() / 2);
        EXPECT_EQ(view->getBounds(),
                  c.expectedView.getIntersection(editor->getLocalArea(&parent, parent.getLocalBounds())));
    }
    scratch.getFile().deleteRecursively();
}

TEST(EditorLayout, TheStandalonesEditorKeepsThePagesRatioWithinItsLimits)
{
    juce::ScopedJuceInitialiser_GUI juce;
    unsetenv("DISPLAY");
    struct Case
    {
        juce::Rectangle<int> asked;
        juce::Rectangle<int> given;
    };
    const Case cases[] = {
        {{0, 0, 1800, 1000}, {0, 0, 1800, 1004}},
        {{0, 0, 200, 100}, {0, 0, 350, 195}},
        {{0, 0, 4000, 3000}, {0, 0, 2800, 1562}},
    };
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    const auto processor = std::make_unique<MavriskAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor->createEditor());
    for (const auto& c : cases)
    {
        editor->setBoundsConstrained(c.asked);
        EXPECT_EQ(editor->getBounds(), c.given) << "asked " << c.asked.toString();
    }
}
