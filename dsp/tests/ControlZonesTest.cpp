#include "ControlZones.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

// The bits the engine has always given, those of the C library's fmin(fmax(v, lo), hi), written out:
// the compiler, folding or expanding fmax itself, may give -0 for fmax(-0, +0) where the library gives
// +0, so calling it here would be no reference.
TEST(ControlZones, ClampKeepsTheEnginesBitsForEveryKindOfValue)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value;
        float lo;
        float hi;
        float expected;
    };
    const Case cases[] = {
        {nan, 0.0f, 1.0f, 0.0f},       {-nan, 60.0f, 300.0f, 60.0f},    {-inf, 0.0f, 12.0f, 0.0f},
        {inf, 0.0f, 12.0f, 12.0f},     {-0.0f, 0.0f, 1.0f, 0.0f},       {-0.0f, 0.0f, 12.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},      {-1.0f, 0.0f, 1.0f, 0.0f},       {0.3f, 0.0f, 1.0f, 0.3f},
        {1.0f, 0.0f, 1.0f, 1.0f},      {1.0000001f, 0.0f, 1.0f, 1.0f},  {59.9f, 60.0f, 300.0f, 60.0f},
        {60.0f, 60.0f, 300.0f, 60.0f}, {120.0f, 60.0f, 300.0f, 120.0f}, {300.1f, 60.0f, 300.0f, 300.0f},
        {11.99f, 0.0f, 12.0f, 11.99f}, {1e30f, 0.0f, 12.0f, 12.0f},     {-1e-40f, 0.0f, 1.0f, 0.0f},
        {1e-40f, 0.0f, 1.0f, 1e-40f},  {1e-40f, 60.0f, 300.0f, 60.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(clampZone(c.value, c.lo, c.hi)),
                  std::bit_cast<std::uint32_t>(c.expected))
            << c.value << " in [" << c.lo << ", " << c.hi << "]";
}
