#include "PresetFiles.h"

namespace
{
const char* const turtlePrefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
} // namespace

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

juce::String lv2PresetUri(const juce::String& pluginUri, const juce::String& slug)
{
    return pluginUri + "/presets/" + slug;
}

juce::String lv2PresetTurtle(const juce::String& pluginUri, const juce::String& slug,
                             const juce::String& name, const juce::MemoryBlock& state)
{
    juce::String text = turtlePrefixes;
    text << "<" << lv2PresetUri(pluginUri, slug) << ">\n"
         << "    a pset:Preset ;\n"
         << "    lv2:appliesTo <" << pluginUri << "> ;\n"
         << "    rdfs:label \"" << name << "\" ;\n"
         << "    state:state [\n"
         << "        <" << pluginUri << ":StateString> \"" << state.toBase64Encoding() << "\"\n"
         << "    ] .\n";
    return text;
}

juce::String lv2Manifest(const juce::String& pluginUri, const std::vector<Lv2ManifestEntry>& presets)
{
    juce::String text = turtlePrefixes;
    for (const auto& preset : presets)
        text << "<" << lv2PresetUri(pluginUri, preset.slug) << ">\n"
             << "    a pset:Preset ;\n"
             << "    lv2:appliesTo <" << pluginUri << "> ;\n"
             << "    rdfs:label \"" << preset.name << "\" ;\n"
             << "    rdfs:seeAlso <" << preset.slug << ".ttl> .\n\n";
    return text;
}
} // namespace PresetFiles
