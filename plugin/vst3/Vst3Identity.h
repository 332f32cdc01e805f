#pragma once

#include <pluginterfaces/base/funknown.h>

// Who the VST3 is to hosts: the class ids, name and vendor every release has had, so that sessions and
// presets saved with any of them find this one.
namespace Vst3Identity
{
// The component (the audio processor) and its edit controller.
inline constexpr Steinberg::uint32 componentWords[4] = {0xABCDEF01, 0x9182FAEB, 0x4372766C, 0x4D76726B};
inline constexpr Steinberg::uint32 controllerWords[4] = {0xABCDEF01, 0x1234ABCD, 0x4372766C, 0x4D76726B};

inline Steinberg::FUID componentId()
{
    return Steinberg::FUID(componentWords[0], componentWords[1], componentWords[2], componentWords[3]);
}
inline Steinberg::FUID controllerId()
{
    return Steinberg::FUID(controllerWords[0], controllerWords[1], controllerWords[2], controllerWords[3]);
}

inline constexpr const char* name = "Mavrisk";
inline constexpr const char* vendor = "Corvelle";
inline constexpr const char* url = "https://corvelle.audio";
inline constexpr const char* subCategories = "Fx|Delay";
} // namespace Vst3Identity
