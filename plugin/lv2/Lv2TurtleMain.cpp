// Writes the LV2 bundle's Turtle files from the engine's control tree:
//   mavrisk-lv2-turtle BUNDLE_FOLDER PLUGIN_URI PLUGIN_BINARY UI_BINARY VERSION
#include "Lv2Ports.h"
#include "Lv2Turtle.h"
#include "MavriskDSP.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Exit code 2 marks a bad command line, either the wrong number of arguments or a malformed
// version, while 1 marks a port mismatch or a failed write.
int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr,
                     "usage: mavrisk-lv2-turtle BUNDLE_FOLDER PLUGIN_URI PLUGIN_BINARY UI_BINARY VERSION\n");
        return 2;
    }
    const auto engine = std::make_unique<MavriskDSP>();
    HostParameterCollector collector;
    engine->buildUserInterface(&collector);
    // The description is built from the collected parameters while the binaries reserve
    // Lv2Ports::parameterCount control ports, so any other count stops here before a file is
    // written.
    if (collector.parameters.size() != Lv2Ports::parameterCount)
    {
        std::fprintf(stderr, "mavrisk-lv2-turtle: %zu parameters, but the ports make room for %u\n",
                     collector.parameters.size(), Lv2Ports::parameterCount);
        return 1;
    }

    // Aggregate initialisation fills the URI and the two binary names; both version numbers stay 0
    // until sscanf reads them.
    Lv2Turtle::Bundle bundle{argv[2], argv[3], argv[4]};
    // "0.8.0": the minor and micro numbers, as LV2 versions a plug-in.
    if (std::sscanf(argv[5], "%*d.%d.%d", &bundle.minorVersion, &bundle.microVersion) != 2)
    {
        std::fprintf(stderr, "mavrisk-lv2-turtle: '%s' is not a version MAJOR.MINOR.MICRO\n", argv[5]);
        return 2;
    }

    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] :
         {std::pair{"manifest.ttl", Lv2Turtle::manifest(bundle)},
          std::pair{"Mavrisk.ttl", Lv2Turtle::description(bundle, collector.parameters)}})
    {
        // The stream is checked after writing, which catches a file that could not be opened as
        // well as a failed write; the first failure ends the run, so manifest.ttl can be left
        // written without Mavrisk.ttl.
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
        {
            std::fprintf(stderr, "mavrisk-lv2-turtle: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
