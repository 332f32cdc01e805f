// The LV2 UI's entry point: one descriptor, whose calls go to MavriskLv2Ui.
#include "Lv2Ports.h"
#include "MavriskLv2Ui.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace
{
// The handle the host passes back is the MavriskLv2Ui that instantiate released.
MavriskLv2Ui* ui(LV2UI_Handle handle)
{
    return static_cast<MavriskLv2Ui*>(handle);
}

// The scale the host draws its own interface at, where it says (ui:scaleFactor among its options, a float).
std::optional<float> hostScale(const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr || map->map == nullptr)
        return std::nullopt;
    const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    // The option list ends at the entry whose key is 0; only a float of exactly float's size
    // counts.
    for (auto option = options; option->key != 0; ++option)
        if (option->key == scaleFactor && option->type == floatType && option->size == sizeof(float) &&
            option->value != nullptr)
        {
            float scale = 0.0f;
            std::memcpy(&scale, option->value, sizeof scale);
            // A zero, negative, infinite or NaN scale is skipped as if absent; for example, 0.0
            // falls through and the search goes on.
            if (std::isfinite(scale) && scale > 0.0f)
                return scale;
        }
    return std::nullopt;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    // A UI is made only for the plug-in this UI was built for, and only when there is a bundle
    // path.
    if (pluginUri == nullptr || std::strcmp(pluginUri, MAVRISK_LV2_URI) != 0 || bundlePath == nullptr)
        return nullptr;
    MavriskLv2Ui::Host host;
    host.write = write;
    host.controller = controller;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
    // Features this UI does not use are passed over, and a null feature list is read as empty.
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
    {
        // The parent window id arrives in the pointer's bits, so it is cast back to an integer and
        // never dereferenced.
        if (std::strcmp((*f)->URI, LV2_UI__parent) == 0)
            host.parent = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>((*f)->data));
        else if (std::strcmp((*f)->URI, LV2_UI__resize) == 0)
            host.resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_UI__touch) == 0)
            host.touch = static_cast<const LV2UI_Touch*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    host.scale = hostScale(options, map);
    try // no exception may cross into the host's C: a UI that cannot be made is one the host does without
    {
        auto created = MavriskLv2Ui::create(host); // its helper is the one beside it in the bundle
        if (created == nullptr)
            return nullptr;
        // The widget the host embeds is the X window id, carried in a pointer-sized value.
        if (widget != nullptr)
            *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(created->window()));
        // Ownership passes to the host, which hands it back through cleanup.
        return created.release();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle)
{
    delete ui(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    ui(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    return ui(handle)->idle();
}

int show(LV2UI_Handle handle)
{
    // show and hide always report success; the UI gives no failure back.
    ui(handle)->show();
    return 0;
}

int hide(LV2UI_Handle handle)
{
    ui(handle)->hide();
    return 0;
}

// The handle is taken as the UI instance, like the other calls; the struct's own handle field is
// left null.
int resize(LV2UI_Feature_Handle handle, int width, int height)
{
    ui(handle)->resize(width, height);
    return 0;
}

const LV2UI_Idle_Interface idleInterface{idle};
const LV2UI_Show_Interface showInterface{show, hide};
const LV2UI_Resize resizeInterface{nullptr, resize};

const void* extensionData(const char* uri)
{
    // Only these three extensions are offered; any other URI, such as an options interface, gets
    // null.
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0)
        return &showInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}

LV2UI_Descriptor descriptor{nullptr, instantiate, cleanup, portEvent, extensionData};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // The UI's URI is the plug-in's URI with the UI suffix; the string is static, so the pointer
    // stays valid for the host.
    static const std::string uri = std::string(MAVRISK_LV2_URI) + Lv2Ports::uiUriSuffix;
    descriptor.URI = uri.c_str();
    // Only index 0 exists, so a host enumerating descriptors stops at index 1.
    return index == 0 ? &descriptor : nullptr;
}
