#pragma once

#include "ProcessorTestAccess.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

// The saved-state wrapper around a document, its length field saying the text's length or another.
inline juce::MemoryBlock blobOf(const std::string& xml, std::optional<int> length = std::nullopt)
{
    const auto blob = StateBlob::wrap(xml, length);
    return {blob.data(), blob.size()};
}

inline std::string textOf(const juce::MemoryBlock& blob)
{
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

inline std::string repeated(const std::string& piece, int times)
{
    std::string s;
    s.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Runs `work` on a thread with a 256 KB stack: code that recurses once per nesting level of a document
// overflows it at once, and the crash shows in the child process that runs the test.
inline void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    pthread_create(
        &thread, &attributes,
        [](void* w) -> void*
        {
            (*static_cast<const std::function<void()>*>(w))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A fresh processor, saved and restored as a host does.
struct StateFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MavriskAudioProcessor> processor = std::make_unique<MavriskAudioProcessor>();
    ProcessorTestAccess access{*processor};

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock blob;
        processor->getStateInformation(blob);
        return blob;
    }
    void restore(const juce::MemoryBlock& blob)
    {
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    }
    float value(const juce::String& path) const
    {
        auto& p = access.parameter(path);
        return p.convertFrom0to1(p.getValue());
    }
    void set(const juce::String& path, float v)
    {
        auto& p = access.parameter(path);
        p.setValueNotifyingHost(p.convertTo0to1(v));
    }
    std::vector<float> allValues() const
    {
        std::vector<float> values;
        for (auto* p : processor->getParameters())
            values.push_back(dynamic_cast<juce::RangedAudioParameter*>(p)->convertFrom0to1(p->getValue()));
        return values;
    }
    // The first parameter that a host or the engine would read as NaN or outside its range, if any.
    std::optional<juce::String> illegalParameter() const
    {
        for (auto* p : processor->getParameters())
        {
            const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
            const auto& range = ranged.getNormalisableRange();
            const float normalised = ranged.getValue();
            const float raw = access.rawValue(ranged.paramID);
            if (!(normalised >= 0.0f && normalised <= 1.0f) || !(raw >= range.start && raw <= range.end))
                return ranged.paramID;
        }
        return std::nullopt;
    }
};
