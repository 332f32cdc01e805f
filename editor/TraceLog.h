#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace mavrisk
{
// Opens "ui_trace.log" in the folder "Corvelle_Mavrisk" of the toolkit's temporary folder, writing
// the banner "Mavrisk UI<->DSP trace". On Linux that folder is the shared /tmp: the folder is created
// private to the user (0700), and nothing is traced (nullptr) when it is a symbolic link or belongs to
// someone else, so another user cannot point our writes at a file of theirs.
std::unique_ptr<juce::FileLogger> openTraceLog();

// The same, inside a given parent folder (tests).
std::unique_ptr<juce::FileLogger> openTraceLogIn(const juce::File& parentFolder);

juce::File traceLogFolder(const juce::File& parentFolder);
} // namespace mavrisk
