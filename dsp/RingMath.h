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
