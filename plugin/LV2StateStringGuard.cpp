// Linked into the LV2 plug-in only, which routes JUCE's base64 decoding through here
// (-Wl,--wrap; see plugin/CMakeLists.txt).
//
// JUCE 7's LV2 wrapper restores a host's saved state by decoding the plug-in's "StateString" property,
// "<size>.<characters>", at whatever size the text announces. A preset or session that announces a
// negative size asks for all memory, and the allocation failure is thrown out of the host's call: the
// host dies. Here a text that announces a negative size, or more bytes than its characters can hold,
// decodes to nothing, which restore then ignores; every other text decodes as before.

#include <juce_core/juce_core.h>

#include <cctype>
#include <cstring>
#include <limits>

namespace
{
bool announcesWhatItHolds(juce::StringRef text)
{
    const char* const begin = text.text.getAddress();
    const char* dot = begin;
    while (*dot != 0 && *dot != '.')
        ++dot;
    if (*dot == 0 || dot == begin || dot - begin > 10)
        return false;
    juce::int64 announced = 0;
    for (const char* c = begin; c != dot; ++c)
    {
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
        announced = announced * 10 + (*c - '0');
    }
    const auto characters = static_cast<juce::int64>(std::strlen(dot + 1));
    return announced <= std::numeric_limits<int>::max() && announced <= characters * 6 / 8;
}
} // namespace

// The linker's names for juce::MemoryBlock::fromBase64Encoding(juce::StringRef): the original, and the
// one every call in the LV2 plug-in now reaches.
bool decodeBase64(juce::MemoryBlock* block, juce::StringRef text) __asm__(
    "__real__ZN4juce11MemoryBlock18fromBase64EncodingENS_9StringRefE");
bool decodeBase64Guarded(juce::MemoryBlock* block, juce::StringRef text) __asm__(
    "__wrap__ZN4juce11MemoryBlock18fromBase64EncodingENS_9StringRefE");

bool decodeBase64Guarded(juce::MemoryBlock* block, juce::StringRef text)
{
    if (!announcesWhatItHolds(text))
    {
        block->reset();
        return false;
    }
    return decodeBase64(block, text);
}
