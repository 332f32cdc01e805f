#pragma once

#include "HostParameters.h"

#include <string>
#include <vector>

// The LV2 bundle's description, written from the engine's control tree at build time, so that the ports
// a host reads are always the ports the binaries have (see Lv2Ports.h).
namespace Lv2Turtle
{
struct Bundle
{
    std::string pluginUri;
    std::string pluginBinary; // file names inside the bundle
    std::string uiBinary;
    int minorVersion = 0;
    int microVersion = 0;
};

std::string uiUri(const std::string& pluginUri);

// manifest.ttl: what the bundle holds and where each is described.
std::string manifest(const Bundle& bundle);

// Mavrisk.ttl: the plug-in with its ports and groups, and its UI.
std::string description(const Bundle& bundle, const std::vector<HostParameter>& parameters);

// A number as Turtle reads it back exactly, always with a point or an exponent ("120.0", "0.3").
std::string number(float value);

// A factory preset: every control port's value, by symbol.
struct PortValue
{
    std::string symbol;
    float value = 0.0f;
};
std::string presetUri(const std::string& pluginUri, const std::string& slug);
std::string preset(const std::string& pluginUri, const std::string& slug, const std::string& name,
                   const std::vector<PortValue>& values);

// The preset bundle's manifest, naming every preset and the file that describes it.
struct PresetEntry
{
    std::string slug;
    std::string name;
};
std::string presetManifest(const std::string& pluginUri, const std::vector<PresetEntry>& presets);
} // namespace Lv2Turtle
