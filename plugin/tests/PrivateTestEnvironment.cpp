/*
 * Gives the test process a private root folder holding home, tmp and lv2 subfolders, links the
 * given LV2 bundles into lv2, and points HOME, TMPDIR, the XDG folders and LV2_PATH at them.
 * Children started later inherit these variables. The destructor deletes the root.
 * `mappedBinaries` reads the process's memory map to report which files with a given name prefix
 * are loaded.
 */
#include "PrivateTestEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

PrivateTestEnvironment::PrivateTestEnvironment(const std::vector<fs::path>& lv2Bundles)
{
    const char* temporary = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; it is read here, before being overwritten
    // below.
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/mavrisk-test-XXXXXX";
    // `mkdtemp` overwrites the Xs inside the buffer, which is why `pattern` becomes the root
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort(); // no private folder: the tests would load whatever is installed
    root = pattern;

    const auto home = root / "home";
    const auto lv2 = root / "lv2";
    for (const auto& folder : {home, root / "tmp", lv2})
        fs::create_directories(folder);
    for (const auto& bundle : lv2Bundles)
        fs::create_directory_symlink(fs::absolute(bundle), lv2 / bundle.filename());

    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("LV2_PATH", lv2.c_str(), 1);
}

PrivateTestEnvironment::~PrivateTestEnvironment()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ignored);
}

std::vector<std::string> mappedBinaries(const std::string& namePrefix)
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);)
    {
        // In each map line the file path starts at the first '/'; anonymous mappings have none and
        // are skipped.
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const fs::path file = line.substr(slash);
        if (file.filename().string().starts_with(namePrefix))
            found.insert(file.string());
    }
    // The set removes the repeats from a file mapped in several segments and returns the paths
    // sorted.
    return {found.begin(), found.end()};
}
