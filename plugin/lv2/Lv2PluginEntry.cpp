// The LV2 plug-in's entry point: one descriptor, whose calls go to MavriskLv2Plugin.
#include "MavriskLv2Plugin.h"

#include <lv2/core/lv2.h>

#include <exception>

namespace
{
MavriskLv2Plugin* plugin(LV2_Handle instance)
{
    return static_cast<MavriskLv2Plugin*>(instance);
}

// A plug-in that cannot be made (out of memory) is one the host is told it could not instantiate: no
// exception may cross into the host's C.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features)
{
    try
    {
        return MavriskLv2Plugin::create(sampleRate, features).release();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    plugin(instance)->connect(port, data);
}

void activate(LV2_Handle instance)
{
    plugin(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames)
{
    plugin(instance)->run(frames);
}

void deactivate(LV2_Handle)
{
}

void cleanup(LV2_Handle instance)
{
    delete plugin(instance);
}

const void* extensionData(const char*)
{
    return nullptr;
}

const LV2_Descriptor descriptor = {MAVRISK_LV2_URI, instantiate, connectPort,  activate, run,
                                   deactivate,      cleanup,     extensionData};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
