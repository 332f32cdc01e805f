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

TEST(RingMath, FloorOfNonNegativeValues)
{
    for (const float x : {0.0f, 0.25f, 0.999999f, 1.0f, 1.5f, 575999.5f, 16777215.0f, 2147483520.0f})
        EXPECT_EQ(floorNonNegative(x), std::floor(x)) << x;
}
