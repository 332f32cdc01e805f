#pragma once

// Hands the shared helper's frames to the JUCE web views on the message thread as soon as they arrive:
// JUCE's event loop (or, in a plug-in, the host's run loop that JUCE hands its descriptors to) watches
// the helper's arrival descriptor for as long as JUCE runs.

#include <juce_events/juce_events.h>

namespace mavrisk::webview
{
class HelperDispatch final : public juce::DeletedAtShutdown
{
public:
    // Starts watching, once while JUCE runs. Message thread only.
    static void watch() { getInstance(); }

    ~HelperDispatch() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(HelperDispatch)

private:
    HelperDispatch();
};
} // namespace mavrisk::webview
