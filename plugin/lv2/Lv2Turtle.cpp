/*
 * Builds the LV2 bundle's Turtle text as strings. manifest names the plug-in and UI binaries.
 * description declares the port groups, the plug-in with its ports in Lv2Ports index order, and
 * the UI with its port notifications. preset and presetManifest write one preset and the index of
 * presets. Small helpers quote literals, bracket URIs, render numbers and derive each parameter's
 * group symbol and URI; no state is kept between calls.
 */
#include "Lv2Turtle.h"

#include "Lv2Ports.h"

#include <charconv>
#include <cmath>
#include <set>

namespace Lv2Turtle
{
namespace
{
// Every prefix the description's text uses, since Turtle needs each one declared before a prefixed
// name appears.
const char* const prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The smaller set that preset files and the preset manifest need.
const char* const presetPrefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

// Escapes only '"' and '\' with a backslash: the text a"b becomes "a\"b".
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// A URI as Turtle writes it.
std::string angled(const std::string& uri)
{
    std::string text;
    text.reserve(uri.size() + 2);
    text += '<';
    text += uri;
    text += '>';
    return text;
}

// The symbol of the group a parameter sits in: its path without the last part, as a symbol.
std::string groupSymbol(const HostParameter& parameter)
{
    // Cuts the path at its last '/', so "/Mavrisk/1-1/Prob" gives "/Mavrisk/1-1" before
    // conversion, and parameters sharing that prefix share a group. A path without '/' is used
    // whole.
    return hostParameterSymbol(parameter.path.substr(0, parameter.path.rfind('/')));
}

std::string groupUri(const Bundle& bundle, const std::string& symbol)
{
    // Groups are fragments of the plug-in URI, written identically in the group declarations and
    // in each port's pg:group.
    return "<" + bundle.pluginUri + "#" + symbol + ">";
}

std::string audioPort(const Bundle& bundle, std::uint32_t index, bool input, bool left)
{
    // Gives the symbols in_l, in_r, out_l and out_r, each placed in the in or out group with
    // pg:left or pg:right as its designation.
    const std::string direction = input ? "in" : "out";
    std::string text = "[\n        a lv2:AudioPort , " +
                       std::string(input ? "lv2:InputPort" : "lv2:OutputPort") + " ;\n        lv2:index " +
                       std::to_string(index) + " ;\n        lv2:symbol \"" + direction +
                       (left ? "_l" : "_r") + "\" ;\n        lv2:name \"" + (left ? "Left " : "Right ") +
                       (input ? "In" : "Out") + "\" ;\n        pg:group " + groupUri(bundle, direction) +
                       " ;\n        lv2:designation " + (left ? "pg:left" : "pg:right") + "\n    ]";
    return text;
}

std::string controlPort(const Bundle& bundle, std::uint32_t index, const HostParameter& p)
{
    // A menu's port holds whole numbers, and says so in its range too.
    const bool integer = !p.isSwitch && !p.choices.empty();
    // Integer ports print rounded whole numbers, so 2.0f becomes "2"; every other value goes
    // through number.
    const auto value = [integer](float v) { return integer ? std::to_string(std::lround(v)) : number(v); };
    std::string text = "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
                       std::to_string(index) + " ;\n        lv2:symbol " + quoted(p.symbol) +
                       " ;\n        lv2:name " + quoted(p.name) + " ;\n        lv2:default " +
                       value(p.range.defaultValue) + " ;\n        lv2:minimum " + value(p.range.min) +
                       " ;\n        lv2:maximum " + value(p.range.max) + " ;\n        pg:group " +
                       groupUri(bundle, groupSymbol(p));
    if (p.isSwitch)
        text += " ;\n        lv2:portProperty lv2:toggled";
    else if (!p.choices.empty())
    {
        text += " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        for (const auto& choice : p.choices)
            text += " ;\n        lv2:scalePoint [ rdfs:label " + quoted(choice.label) + " ; rdf:value " +
                    value(choice.value) + " ]";
    }
    else if (p.range.step > 0.0f)
        text += " ;\n        pprops:rangeSteps " +
                std::to_string(std::lround((p.range.max - p.range.min) / p.range.step) + 1);
    // Matched by path, so the unit follows the BPM parameter wherever it sits in the list.
    if (p.path == ControlPaths::bpm)
        text += " ;\n        units:unit units:bpm";
    return text + "\n    ]";
}
} // namespace

std::string number(float value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    if (result.find_first_of(".e") == std::string::npos)
        result += ".0";
    return result;
}

std::string presetUri(const std::string& pluginUri, const std::string& slug)
{
    // Preset URIs sit below the plug-in URI, so preset and presetManifest produce the same URI for
    // a given slug.
    return pluginUri + "/presets/" + slug;
}

std::string preset(const std::string& pluginUri, const std::string& slug, const std::string& name,
                   const std::vector<PortValue>& values)
{
    std::string text = presetPrefixes;
    text += angled(presetUri(pluginUri, slug)) + "\n    a pset:Preset ;\n    lv2:appliesTo <" + pluginUri +
            "> ;\n    rdfs:label " + quoted(name) + " ;\n    lv2:port ";
    // Ports are separated by " , ", and the last one closes the statement with " .".
    for (std::size_t i = 0; i < values.size(); ++i)
        text += "[\n        lv2:symbol " + quoted(values[i].symbol) + " ;\n        pset:value " +
                number(values[i].value) + "\n    ]" + (i + 1 < values.size() ? " , " : " .\n");
    return text;
}

std::string presetManifest(const std::string& pluginUri, const std::vector<PresetEntry>& presets)
{
    std::string text = presetPrefixes;
    // Each entry points with rdfs:seeAlso to a file named from its slug, relative to the manifest.
    for (const auto& entry : presets)
        text += angled(presetUri(pluginUri, entry.slug)) + "\n    a pset:Preset ;\n    lv2:appliesTo <" +
                pluginUri + "> ;\n    rdfs:label " + quoted(entry.name) + " ;\n    rdfs:seeAlso <" +
                entry.slug + ".ttl> .\n\n";
    return text;
}

std::string uiUri(const std::string& pluginUri)
{
    // Shared by manifest and description, so the UI's declaration and the plug-in's ui:ui link
    // name the same resource.
    return pluginUri + Lv2Ports::uiUriSuffix;
}

std::string manifest(const Bundle& bundle)
{
    // Declares the plug-in and the UI with their binaries and points both at Mavrisk.ttl for
    // everything else.
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n<" +
           bundle.pluginUri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + bundle.pluginBinary +
           "> ;\n    rdfs:seeAlso <Mavrisk.ttl> .\n\n<" + uiUri(bundle.pluginUri) +
           ">\n    a ui:X11UI ;\n    ui:binary <" + bundle.uiBinary +
           "> ;\n    rdfs:seeAlso <Mavrisk.ttl> .\n";
}

std::string description(const Bundle& bundle, const std::vector<HostParameter>& parameters)
{
    std::string text = prefixes;

    // The groups: stereo in and out, and one for each box of controls, named as the page names it.
    text += groupUri(bundle, "in") +
            "\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n    lv2:name \"Input\" ;\n"
            "    rdfs:label \"Input\" .\n\n";
    text += groupUri(bundle, "out") + "\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n "
                                      "   lv2:name \"Output\" ;\n    rdfs:label \"Output\" .\n\n";
    // Each group is declared once, labelled with the group name of the first parameter found in
    // it.
    std::set<std::string> groups;
    for (const auto& p : parameters)
        if (groups.insert(groupSymbol(p)).second)
            text += groupUri(bundle, groupSymbol(p)) + "\n    a pg:Group ;\n    lv2:symbol " +
                    quoted(groupSymbol(p)) + " ;\n    lv2:name " + quoted(p.group) + " ;\n    rdfs:label " +
                    quoted(p.group) + " .\n\n";

    // The version numbers come from the bundle. Every feature listed here is optional rather than
    // required.
    text += "<" + bundle.pluginUri +
            ">\n    a lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n    doap:name \"Mavrisk\" ;\n" +
            "    rdfs:comment \"Chops the playing signal into tempo-synchronised repeats: nine note-interval "
            "repeat lanes, per-slice rearrange, tape slow, brake, cut and reverse, an X/Y pad that loops and "
            "re-slices, a synced echo tail and a dry/wet mix.\" ;\n"
            "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
            "    doap:maintainer [\n        foaf:name \"Corvelle\" ;\n        foaf:homepage "
            "<https://corvelle.audio>\n"
            "    ] ;\n    lv2:minorVersion " +
            std::to_string(bundle.minorVersion) + " ;\n    lv2:microVersion " +
            std::to_string(bundle.microVersion) +
            " ;\n    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , "
            "bufsz:boundedBlockLength ;\n"
            "    opts:supportedOption bufsz:maxBlockLength ;\n    ui:ui <" +
            uiUri(bundle.pluginUri) + "> ;\n    lv2:port ";

    // Collected first so the list can be joined with " , " and closed with " ."; the audio ports
    // take indices 0 to 3 from Lv2Ports.
    std::vector<std::string> ports;
    ports.push_back(audioPort(bundle, Lv2Ports::audioInLeft, true, true));
    ports.push_back(audioPort(bundle, Lv2Ports::audioInRight, true, false));
    ports.push_back(audioPort(bundle, Lv2Ports::audioOutLeft, false, true));
    ports.push_back(audioPort(bundle, Lv2Ports::audioOutRight, false, false));
    // Control port i takes index controlPortsStart + i, so parameters must come in the order the
    // plug-in and UI number them. The fixed tempo and time indices follow on only when parameters
    // holds parameterCount entries.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        ports.push_back(
            controlPort(bundle, Lv2Ports::controlPortsStart + static_cast<std::uint32_t>(i), parameters[i]));
    // An output control port, written by the plug-in rather than by the host, ranging from 0 to
    // 1000 BPM with 120 as its default.
    ports.push_back(
        "[\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
        std::to_string(Lv2Ports::hostTempo) + " ;\n        lv2:symbol \"" + Lv2Ports::hostTempoSymbol +
        "\" ;\n        lv2:name \"Host Tempo\" ;\n        lv2:default 120.0 ;\n        lv2:minimum 0.0 ;\n"
        "        lv2:maximum 1000.0 ;\n        units:unit units:bpm\n    ]");
    // Takes atom sequences that carry time:Position; connectionOptional lets a host leave it
    // unconnected.
    ports.push_back(
        "[\n        a atom:AtomPort , lv2:InputPort ;\n        atom:bufferType atom:Sequence ;\n"
        "        atom:supports time:Position ;\n        lv2:index " +
        std::to_string(Lv2Ports::time) + " ;\n        lv2:symbol \"" + Lv2Ports::timeSymbol +
        "\" ;\n        lv2:name \"Time\" ;\n        lv2:portProperty lv2:connectionOptional\n    ]");
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += ports[i] + (i + 1 < ports.size() ? " , " : " .\n\n");

    // The UI: embedded in the host's window, driven by the host's idle calls, told every port's value.
    text += "<";
    text += uiUri(bundle.pluginUri) + ">\n    a ui:X11UI ;\n    lv2:requiredFeature ui:idleInterface ;\n"
                                      "    lv2:optionalFeature ui:parent , ui:resize , ui:touch ;\n"
                                      "    lv2:extensionData ui:idleInterface , ui:showInterface , ui:resize";
    // The UI is notified of every parameter and of the tempo output, but not of the time port,
    // which is an atom port rather than a float.
    std::vector<std::string> notified;
    for (const auto& p : parameters)
        notified.push_back(p.symbol);
    notified.push_back(Lv2Ports::hostTempoSymbol);
    for (const auto& symbol : notified)
        text += " ;\n    ui:portNotification [\n        ui:plugin <" + bundle.pluginUri +
                "> ;\n        lv2:symbol " + quoted(symbol) +
                " ;\n        ui:protocol ui:floatProtocol\n    ]";
    return text + " .\n";
}
} // namespace Lv2Turtle
