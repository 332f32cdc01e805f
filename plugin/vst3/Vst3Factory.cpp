// The module's entry points: the factory that makes the component and its edit controller, and the
// module's load and unload calls, the only symbols the binary exports.

#include "MavriskVst3Controller.h"
#include "MavriskVst3Processor.h"
#include "Vst3Identity.h"
#include "Vst3Strings.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace
{
// Copies at most N-1 bytes and always terminates the field, so a longer text is cut short rather
// than overrunning it.
template <std::size_t N> void copyText(char8 (&out)[N], const char* text)
{
    const std::size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// One row per class the module offers: its id as four words, the host's category string, and the
// function that makes an instance.
struct ClassEntry
{
    const uint32* words;
    const char* category;
    FUnknown* (*create)(void*);
};

const ClassEntry classes[] = {
    {Vst3Identity::componentWords, kVstAudioEffectClass, &MavriskVst3Processor::create},
    {Vst3Identity::controllerWords, kVstComponentControllerClass, &MavriskVst3Controller::create},
};
// Two entries, so indexes 0 and 1 are the only ones the class info calls accept.
constexpr int32 classCount = static_cast<int32>(sizeof classes / sizeof classes[0]);

// Each call builds the id from the same four words, so class info and createInstance always agree
// on it.
FUID idOf(const ClassEntry& entry)
{
    return FUID(entry.words[0], entry.words[1], entry.words[2], entry.words[3]);
}

class Factory final : public IPluginFactory3
{
public:
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        if (object == nullptr)
            return kInvalidArgument;
        // Any of the four factory interfaces is answered with the same object through its newest
        // interface, which derives from the earlier ones.
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(wanted, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(wanted, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(wanted, IPluginFactory3::iid))
        {
            *object = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // One factory for the module's lifetime, whoever holds it.
    uint32 PLUGIN_API addRef() override { return 1; }
    // Neither call counts or deletes anything, because the factory is a static object rather than
    // a heap one.
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = {};
        copyText(info->vendor, Vst3Identity::vendor);
        copyText(info->url, Vst3Identity::url);
        // The Unicode flag is what leads hosts to ask for getClassInfoUnicode.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return classCount; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        // A bad index and a null info both give kInvalidArgument, before anything is written.
        if (index < 0 || index >= classCount || info == nullptr)
            return kInvalidArgument;
        *info = {};
        idOf(classes[index]).toTUID(info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, classes[index].category);
        copyText(info->name, Vst3Identity::name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= classCount || info == nullptr)
            return kInvalidArgument;
        *info = {};
        idOf(classes[index]).toTUID(info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, classes[index].category);
        copyText(info->name, Vst3Identity::name);
        copyText(info->subCategories, Vst3Identity::subCategories);
        copyText(info->vendor, Vst3Identity::vendor);
        copyText(info->version, MAVRISK_VERSION);
        copyText(info->sdkVersion, kVstVersionString);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        PClassInfo2 ascii;
        // Reusing getClassInfo2 makes the two forms carry the same fields. Any failure there,
        // including a bad index, comes back as kInvalidArgument.
        if (info == nullptr || getClassInfo2(index, &ascii) != kResultOk)
            return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, ascii.cid, sizeof(TUID));
        info->cardinality = ascii.cardinality;
        copyText(info->category, ascii.category);
        copyText(info->subCategories, ascii.subCategories);
        // Turns each byte into the UTF-16 unit of the same value. It writes at most size-1 units
        // and then a terminator.
        const auto widen = [](const char* text, char16* out, std::size_t size)
        {
            std::size_t i = 0;
            for (; text[i] != 0 && i + 1 < size; ++i)
                out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
            out[i] = 0;
        };
        widen(ascii.name, info->name, PClassInfo::kNameSize);
        widen(ascii.vendor, info->vendor, PClassInfo2::kVendorSize);
        widen(ascii.version, info->version, PClassInfo2::kVersionSize);
        widen(ascii.sdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString wanted, void** object) override
    {
        if (cid == nullptr || wanted == nullptr || object == nullptr)
            return kInvalidArgument;
        *object = nullptr;
        // At this point *object is already null, so an unknown class or an unsupported interface
        // leaves the caller holding nothing.
        for (const auto& entry : classes)
        {
            TUID id;
            idOf(entry).toTUID(id);
            if (!FUnknownPrivate::iidEqual(cid, id))
                continue;
            FUnknown* instance = entry.create(nullptr);
            // On success queryInterface takes its own reference. The release then gives up the
            // creation reference, so the returned interface holds the only one.
            const tresult result = instance->queryInterface(wanted, object);
            instance->release(); // the interface asked for holds it now, if any
            return result;
        }
        // The cid matched neither class.
        return kNoInterface;
    }

    // The host context is accepted and ignored, since nothing here uses it.
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }
};

Factory factory;
} // namespace

extern "C"
{
    // Every call returns the same static factory and takes no reference, which matches its fixed
    // counts.
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        return &factory;
    }

    // Linux hosts call these around the module's use; it needs nothing set up.
    SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
    {
        // Loading and unloading have nothing to set up or tear down, so both report success.
        return true;
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
}
