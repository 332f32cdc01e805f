#include "ControlZones.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

TEST(ControlZones, ClampGivesTheLibraryClampsBitsForEveryKindOfValue)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Range
    {
        float lo;
        float hi;
    };
    for (const auto r : {Range{0.0f, 1.0f}, Range{60.0f, 300.0f}, Range{0.0f, 12.0f}})
        for (const float v : {nan,   -nan,  -inf,   inf,    -0.0f,  0.0f,   -1.0f, 0.3f,  1.0f,    1.0000001f,
                              59.9f, 60.0f, 120.0f, 300.0f, 300.1f, 11.99f, 12.0f, 1e30f, -1e-40f, 1e-40f})
        {
            const float expected = std::fmin(std::fmax(v, r.lo), r.hi);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(clampZone(v, r.lo, r.hi)),
                      std::bit_cast<std::uint32_t>(expected))
                << v << " in [" << r.lo << ", " << r.hi << "]";
        }
}
