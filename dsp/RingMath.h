#pragma once

#include <cstdint>

// A position taken modulo a ring's length into 0 … length − 1.
inline std::int32_t wrapPosition(std::int32_t position, std::int32_t length)
{
    const std::int32_t r = position % length;
    return r < 0 ? r + length : r;
}
