#pragma once

#include <pluginterfaces/vst/vsttypes.h>

#include <string>
#include <string_view>

// Texts between UTF-8 and the UTF-16 strings of VST3's interfaces. Our texts are ASCII; what a host types
// may not be, and what is not ASCII becomes '?' on the way in.
inline void toString128(std::string_view text, Steinberg::Vst::String128 out)
{
    std::size_t i = 0;
    for (; i < text.size() && i < 127; ++i)
        out[i] =
            static_cast<Steinberg::Vst::TChar>(static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?');
    out[i] = 0;
}

// Reads at most `limit` characters: a host's string need not end within any size we know.
inline std::string fromTChars(const Steinberg::Vst::TChar* text, std::size_t limit = 1024)
{
    std::string out;
    for (std::size_t i = 0; text != nullptr && i < limit && text[i] != 0; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}
