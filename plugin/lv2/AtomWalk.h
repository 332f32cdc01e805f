#pragma once

// Walks the events of an atom sequence and the properties of an atom object within the sizes their
// headers give, counted in 64 bits. The LV2 macros trust every inner size: one running past its container
// is read past, and one near 2^32 wraps the step to the next item to nothing, looping the audio thread
// for ever. Here an item that does not fit ends the walk.

#include <lv2/atom/atom.h>

#include <cstdint>

namespace mavrisk::atoms
{
inline std::uint32_t bodySize(const LV2_Atom_Event& event)
{
    return event.body.size;
}

inline std::uint32_t bodySize(const LV2_Atom_Property_Body& property)
{
    return property.value.size;
}

// Calls visit(item) for each whole Item (a header and its atom's body, padded to 8 bytes) from `at` up to
// `end` bytes into `bytes`.
template <typename Item, typename Visit>
void forEachWhole(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t end, Visit&& visit)
{
    while (at <= end && end - at >= sizeof(Item))
    {
        const auto& item = *reinterpret_cast<const Item*>(bytes + at);
        const std::uint64_t length = sizeof(Item) + std::uint64_t{bodySize(item)};
        if (length > end - at)
            return;
        visit(item);
        at += (length + 7) & ~std::uint64_t{7};
    }
}

// Calls visit(frames, body) for each whole event of a sequence timed in frames (unit 0 or `frameTime`);
// a sequence timed otherwise is skipped whole.
template <typename Visit>
void forEachEvent(const LV2_Atom_Sequence& sequence, LV2_URID frameTime, Visit&& visit)
{
    if (sequence.atom.size < sizeof(LV2_Atom_Sequence_Body) ||
        (sequence.body.unit != 0 && sequence.body.unit != frameTime))
        return;
    forEachWhole<LV2_Atom_Event>(reinterpret_cast<const std::uint8_t*>(&sequence.body),
                                 sizeof(LV2_Atom_Sequence_Body), sequence.atom.size,
                                 [&](const LV2_Atom_Event& event) { visit(event.time.frames, event.body); });
}

// Calls visit(property) for each whole property of an object atom of at least an object body's size.
template <typename Visit> void forEachProperty(const LV2_Atom_Object& object, Visit&& visit)
{
    forEachWhole<LV2_Atom_Property_Body>(reinterpret_cast<const std::uint8_t*>(&object.body),
                                         sizeof(LV2_Atom_Object_Body), object.atom.size, visit);
}
} // namespace mavrisk::atoms
