#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Gives this test process, and every host or helper it starts, a home folder, temporary folder and LV2
// path of its own, so that a plug-in or preset installed for the user (~/.lv2, ~/.vst3) never takes the
// place of the one just built. Made before anything reads the environment; removed at exit.
class PrivateTestEnvironment
{
public:
    // `lv2Bundles` are the bundles hosts may find, linked into the private LV2 path.
    explicit PrivateTestEnvironment(const std::vector<std::filesystem::path>& lv2Bundles);
    ~PrivateTestEnvironment();

    PrivateTestEnvironment(const PrivateTestEnvironment&) = delete;
    PrivateTestEnvironment& operator=(const PrivateTestEnvironment&) = delete;

private:
    std::filesystem::path root;
};

// The files this process maps whose names start with `namePrefix`: which plug-in binaries it loaded.
std::vector<std::string> mappedBinaries(const std::string& namePrefix);
