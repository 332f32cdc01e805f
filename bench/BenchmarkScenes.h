#pragma once

#include <string>
#include <vector>

// The benchmark scenes as control settings: the box and label of each control, as the engine's control
// tree names it, and its value in the control's own units. Both benchmarks set the same scenes.
enum Scene
{
    idle,
    lanesAndRearrange,
    everythingOn
};

struct SceneSetting
{
    std::string box;
    std::string label;
    float value;
};

inline std::vector<SceneSetting> sceneSettings(Scene scene)
{
    std::vector<SceneSetting> settings;
    if (scene == idle)
        return settings;
    for (const char* lane : {"1-32", "1-16", "1-8T", "1-8", "1-4T", "1-4", "1-4D", "1-2", "1-1"})
        settings.push_back({lane, "Prob", 1.0f});
    settings.push_back({"Global", "Rearrange Prob", 1.0f});
    if (scene == lanesAndRearrange)
        return settings;
    settings.insert(settings.end(), {{"Global", "Slow Prob", 0.5f},
                                     {"Global", "Stop Prob", 0.3f},
                                     {"Global", "Reverse Prob", 0.5f},
                                     {"Global", "Granularity", 4.0f},
                                     {"Pad", "Touch", 1.0f},
                                     {"Pad", "X", 0.3f},
                                     {"Pad", "Y", 0.6f},
                                     {"Global", "Fade", 1.0f},
                                     {"Global", "Mix", 0.7f}});
    return settings;
}
