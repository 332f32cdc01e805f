#pragma once

#include <cstdint>

// What the playback stage needs of a lane or a pad slot for the current sample.
struct Voice
{
    bool backward = false;
    std::int32_t counter = 0; // samples into the current pass, before this sample's increment
    std::int32_t start = 0;   // slice-ring position the loop is anchored to
    std::int32_t length = 0;  // samples per pass
    bool firstPass = false;
    // How far the last pass ran past its length (before it: short of it): a pass that follows the host's
    // grid may end a sample or more off its length, and its successor's declick continues the audio from
    // where that pass really got to.
    std::int32_t overrun = 0;
};
