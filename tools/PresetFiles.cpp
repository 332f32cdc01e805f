#include "PresetFiles.h"

namespace PresetFiles
{
juce::String vst3ClassId(juce::uint32 manufacturerCode, juce::uint32 pluginCode)
{
    // The wrapper's processor FUID: two fixed words, then the manufacturer and plug-in codes.
    juce::String id = "ABCDEF019182FAEB";
    for (const auto code : {manufacturerCode, pluginCode})
        id << juce::String::toHexString(code).paddedLeft('0', 8).toUpperCase();
    return id;
}

juce::MemoryBlock vstPreset(const juce::String& classId, const juce::MemoryBlock& state)
{
    jassert(classId.length() == 32);
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = static_cast<juce::int64>(state.getSize());

    juce::MemoryOutputStream out; // little-endian throughout, as the format wants
    out.write("VST3", 4);
    out.writeInt(1); // format version
    out.write(classId.toRawUTF8(), 32);
    out.writeInt64(headerSize + stateSize);
    out.write(state.getData(), state.getSize());
    out.write("List", 4);
    out.writeInt(1);
    out.write("Comp", 4);
    out.writeInt64(headerSize);
    out.writeInt64(stateSize);
    return out.getMemoryBlock();
}

} // namespace PresetFiles
