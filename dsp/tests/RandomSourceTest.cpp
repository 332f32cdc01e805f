/*
 * Checks the random source against a step written out here: each sample, advance() runs 31 steps
 * from the state it left, tap k reads the value after step k, and the lanes' start and continue
 * draws read the taps their tables name. skip() must leave the state where advance() does, so
 * sparing the draws never shifts later ones.
 */
#include "RandomSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

TEST(RandomSource, DrawsAreTheGeneratorsStepsFromTheState)
{
    const auto reference = [](std::uint32_t state)
    {
        std::array<float, 32> draws{};
        for (int k = 1; k <= 31; ++k)
        {
            // One step of the generator, wrapping modulo 2^32; draws[0] is never filled, as taps
            // count from 1.
            state = (state + 12345u) * 1103515245u;
            // The state read as signed, over 2^31, lands in [-1, 1); shifted and halved, in [0,
            // 1): 0x80000000 gives 0, 0 gives 0.5.
            draws[static_cast<size_t>(k)] =
                (static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f + 1.0f) * 0.5f;
        }
        return std::pair{draws, state};
    };

    RandomSource random;
    std::uint32_t state = 0; // after a reset the first draws come from 0
    // Many samples, so that the taps spread over the whole 32-bit range.
    for (int sample = 0; sample < 20000; ++sample)
    {
        random.advance();
        const auto [draws, next] = reference(state);
        for (const auto tap : {RandomSource::slow, RandomSource::stop, RandomSource::rearrangeDistance,
                               RandomSource::rearrange, RandomSource::reverse})
            EXPECT_EQ(random.draw(tap), draws[static_cast<size_t>(tap)]) << "tap " << tap;
        for (size_t lane = 0; lane < 9; ++lane)
        {
            EXPECT_EQ(random.laneStartDraws()[lane],
                      draws[static_cast<size_t>(RandomSource::laneStartTap[lane])]);
            EXPECT_EQ(random.laneContinueDraws()[lane],
                      draws[static_cast<size_t>(RandomSource::laneContinueTap[lane])]);
        }
        // A sample always spends all 31 steps, whichever taps are read.
        EXPECT_EQ(random.currentState(), next);
        state = next;
    }
}

TEST(RandomSource, ASkippedSampleMovesTheStateAsADrawnOneDoes)
{
    RandomSource drawn;
    RandomSource skipped;
    for (int sample = 0; sample < 1000; ++sample)
    {
        drawn.advance();
        if (sample % 3 == 0)
            skipped.advance();
        else
            skipped.skip();
        // A skipped sample must spend the same 31 steps; the first mismatch ends the test.
        ASSERT_EQ(skipped.currentState(), drawn.currentState()) << sample;
    }
    drawn.advance();
    skipped.advance();
    // With the states equal, the next drawn sample matches as well.
    EXPECT_EQ(skipped.draw(RandomSource::rearrange), drawn.draw(RandomSource::rearrange));
    EXPECT_EQ(skipped.laneStartDraws(), drawn.laneStartDraws());
}
