#pragma once

#include <cstdint>

// A position taken modulo a ring's length into 0 … length − 1.
inline std::int32_t wrapPosition(std::int32_t position, std::int32_t length)
{
    const std::int32_t r = position % length;
    return r < 0 ? r + length : r;
}

// The same for a position known not to be negative: an unsigned remainder, which needs no sign fix-up
// and, for a constant length, fewer instructions.
inline std::int32_t wrapNonNegative(std::int32_t position, std::int32_t length)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) %
                                     static_cast<std::uint32_t>(length));
}

// A ring's length, which the sample rate sets, with the reciprocal that turns a remainder by it into two
// multiplications, as a compiler turns one by a constant length (Lemire, Kaser and Kurz's "fastmod"):
// exact for every position from 0 to 2^31 − 1.
struct RingLength
{
    std::int32_t length = 1;
    std::uint64_t reciprocal = 0; // 2^64 / length, rounded up (0 for a length of 1: every remainder is 0)

    static RingLength of(std::int32_t length)
    {
        return {length, ~std::uint64_t{0} / static_cast<std::uint32_t>(length) + 1};
    }

    // position modulo the length, for a position that is not negative: the high half of the fractional
    // part's product with the length, a product GCC and Clang form in one instruction on 64-bit targets.
    std::int32_t wrap(std::int32_t position) const
    {
        __extension__ using Product = unsigned __int128;
        const std::uint64_t fraction = reciprocal * static_cast<std::uint32_t>(position);
        return static_cast<std::int32_t>((Product{fraction} * static_cast<std::uint32_t>(length)) >> 64);
    }
};

// A position known to lie in (−length, length) taken into 0 … length − 1: one comparison, no division.
inline std::int32_t wrapOnce(std::int32_t position, std::int32_t length)
{
    return position < 0 ? position + length : position;
}

// A position known to lie in (−length, 2 length) taken into 0 … length − 1.
inline std::int32_t wrapEitherWay(std::int32_t position, std::int32_t length)
{
    return position < 0 ? position + length : (position >= length ? position - length : position);
}

// The ring position after a wrapped one, forward and backward.
inline std::int32_t nextPosition(std::int32_t position, std::int32_t length)
{
    return position + 1 == length ? 0 : position + 1;
}
inline std::int32_t previousPosition(std::int32_t position, std::int32_t length)
{
    return position == 0 ? length - 1 : position - 1;
}

// floor() of a value known to lie in [0, 2^31): exact, and a conversion pair instead of a library call
// (the baseline x86-64 instruction set has no rounding instruction).
inline float floorNonNegative(float x)
{
    return static_cast<float>(static_cast<std::int32_t>(x));
}
