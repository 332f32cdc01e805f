#include "RingMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr std::int32_t ringLength = 576000;
}

// The shortcuts the ring readers take must land where the general remainder does, across the ends of
// the ring and the ranges each is meant for.
TEST(RingMath, ShortcutsLandWhereTheRemainderDoes)
{
    for (const std::int32_t p : {0, 1, 2, ringLength - 2, ringLength - 1})
    {
        EXPECT_EQ(nextPosition(p, ringLength), wrapPosition(p + 1, ringLength)) << p;
        EXPECT_EQ(previousPosition(p, ringLength), wrapPosition(p - 1, ringLength)) << p;
    }
    for (const std::int32_t p : {0, 1, ringLength - 1, ringLength, ringLength + 1, 2 * ringLength + 7,
                                 3 * ringLength - 1, 2147483647})
        EXPECT_EQ(wrapNonNegative(p, ringLength), wrapPosition(p, ringLength)) << p;
    for (const std::int32_t p : {-ringLength + 1, -1000, -1, 0, 1, ringLength - 1})
        EXPECT_EQ(wrapOnce(p, ringLength), wrapPosition(p, ringLength)) << p;
}

TEST(RingMath, ARingLengthWrapsAsTheRemainderDoes)
{
    // The rings' lengths up to 384 kHz, and the extremes.
    for (const std::int32_t length : {1, 2, 3, 48, 262144, 576000, 768000, 1411712, 1536512, 2147483647})
    {
        const auto ring = RingLength::of(length);
        EXPECT_EQ(ring.length, length);
        const std::int64_t n = length;
        for (const std::int64_t p :
             {std::int64_t{0}, std::int64_t{1}, n - 1, n, n + 1, 2 * n + 7, std::int64_t{3000000},
              std::int64_t{2147483646}, std::int64_t{2147483647}})
            if (p <= 2147483647)
            {
                EXPECT_EQ(ring.wrap(static_cast<std::int32_t>(p)), p % n) << p << " in " << length;
            }
    }
}

TEST(RingMath, FloorOfNonNegativeValues)
{
    for (const float x : {0.0f, 0.25f, 0.999999f, 1.0f, 1.5f, 575999.5f, 16777215.0f, 2147483520.0f})
        EXPECT_EQ(floorNonNegative(x), std::floor(x)) << x;
}
