#pragma once

// Walks the events of an atom sequence and the properties of an atom object within the sizes their
// headers give, counted in 64 bits. The LV2 macros trust every inner size: one running past its container
// is read past, and one near 2^32 wraps the step to the next item to nothing, looping the audio thread
// for ever. Here an item that does not fit ends the walk.

#include <lv2/atom/atom.h>

#include <cstdint>

namespace mavrisk::atoms
{
inline std::uint64_t padded(std::uint64_t size)
{
    return (size + 7) & ~std::uint64_t{7};
}

// Calls visit(frames, body) for each whole event of a sequence timed in frames (unit 0 or `frameTime`);
// a sequence timed otherwise is skipped whole.
template <typename Visit>
void forEachEvent(const LV2_Atom_Sequence& sequence, LV2_URID frameTime, Visit&& visit)
{
    const std::uint64_t end = sequence.atom.size;
    if (end < sizeof(LV2_Atom_Sequence_Body) || (sequence.body.unit != 0 && sequence.body.unit != frameTime))
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sequence.body);
    for (std::uint64_t at = sizeof(LV2_Atom_Sequence_Body); at <= end && end - at >= sizeof(LV2_Atom_Event);)
    {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*>(bytes + at);
        const std::uint64_t length = sizeof(LV2_Atom_Event) + std::uint64_t{event.body.size};
        if (length > end - at)
            return;
        visit(event.time.frames, event.body);
        at += padded(length);
    }
}

// Calls visit(property) for each whole property of an object atom of at least an object body's size.
template <typename Visit> void forEachProperty(const LV2_Atom_Object& object, Visit&& visit)
{
    const std::uint64_t end = object.atom.size;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&object.body);
    for (std::uint64_t at = sizeof(LV2_Atom_Object_Body);
         at <= end && end - at >= sizeof(LV2_Atom_Property_Body);)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*>(bytes + at);
        const std::uint64_t length = sizeof(LV2_Atom_Property_Body) + std::uint64_t{property.value.size};
        if (length > end - at)
            return;
        visit(property);
        at += padded(length);
    }
}
} // namespace mavrisk::atoms
