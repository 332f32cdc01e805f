#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Four (or two) 32-bit values in one register, through the vector extensions GCC and Clang share rather than
// one instruction set's intrinsics: SSE2 on x86-64, NEON on ARM, plain scalar code wherever neither exists.
// Comparisons give masks, all bits set or none, and a scalar operand counts as a vector of copies.
namespace vec
{
using Int4 = std::int32_t __attribute__((vector_size(16)));
using UInt4 = std::uint32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));
// A stereo sample, left then right: both channels take the same steps, so they take them together.
using Float2 = float __attribute__((vector_size(8)));
using Int2 = std::int32_t __attribute__((vector_size(8)));

// |v|, as fabs does it: the sign bit cleared.
inline Float2 abs(Float2 v)
{
    return std::bit_cast<Float2>(std::bit_cast<Int2>(v) & 0x7fffffff);
}

// Two stereo samples side by side, and each half back.
inline Float4 join(Float2 a, Float2 b)
{
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}
inline Float2 low(Float4 v)
{
    return __builtin_shufflevector(v, v, 0, 1);
}
inline Float2 high(Float4 v)
{
    return __builtin_shufflevector(v, v, 2, 3);
}

// Four consecutive elements of an array, which need not be aligned.
template <class Vector, class T> Vector load(const T* p)
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bit i set where element i of the mask is: movmskps on x86, four masked bits elsewhere.
inline std::uint32_t bitsOf(Int4 m)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(__builtin_ia32_movmskps(std::bit_cast<Float4>(m)));
#else
    return static_cast<std::uint32_t>((m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8));
#endif
}

// x times four numbers modulo 2^32, the numbers given in pairs as elements 0 and 2 of `first` and of
// `second`: the layout of pmuludq, the only 32-bit multiply of SSE2, which a four-wide product would
// need three shuffles around. Elsewhere a plain product.
inline UInt4 multiplyPairs(std::uint32_t x, UInt4 first, UInt4 second)
{
#if defined(__SSE2__)
    using Int64x2 = long long __attribute__((vector_size(16)));
    const auto xs = std::bit_cast<Int4>(UInt4{} + x);
    const auto a = std::bit_cast<UInt4>(Int64x2(__builtin_ia32_pmuludq128(xs, std::bit_cast<Int4>(first))));
    const auto b = std::bit_cast<UInt4>(Int64x2(__builtin_ia32_pmuludq128(xs, std::bit_cast<Int4>(second))));
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#else
    return __builtin_shufflevector(first, second, 0, 2, 4, 6) * x;
#endif
}

// The reverse: element i of the mask set where bit 4 group + i is. The bits are spread over the vector
// before the group's are picked out, so that the masks of all groups of one set share that step.
inline Int4 maskOf(std::uint32_t bits, int group)
{
    const Int4 bit = Int4{1, 2, 4, 8} << (4 * group);
    return ((Int4{} + static_cast<std::int32_t>(bits)) & bit) == bit;
}

// a where the mask is set, else b.
inline Int4 select(Int4 m, Int4 a, Int4 b)
{
    return (a & m) | (b & ~m);
}
inline Float4 select(Int4 m, Float4 a, Float4 b)
{
    return std::bit_cast<Float4>(select(m, std::bit_cast<Int4>(a), std::bit_cast<Int4>(b)));
}
inline Float2 select(Int2 m, Float2 a, Float2 b)
{
    return std::bit_cast<Float2>((std::bit_cast<Int2>(a) & m) | (std::bit_cast<Int2>(b) & ~m));
}
} // namespace vec
