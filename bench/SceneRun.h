#pragma once

#include "BenchmarkScenes.h"
#include "EngineHarness.h"

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// What the engine benchmark and the engine run share: denormals flushed and a scene set.

// The processor runs the engine with denormals flushed to zero (as JUCE's ScopedNoDenormals does); so
// do the benchmark and the run, wherever they know how to.
inline void flushDenormals()
{
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr(_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    asm volatile("msr fpcr, %0" : : "r"(fpcr | (std::uint64_t{1} << 24))); // FZ
#elif defined(__arm__) && defined(__ARM_FP)
    std::uint32_t fpscr = 0;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    asm volatile("vmsr fpscr, %0" : : "r"(fpscr | (std::uint32_t{1} << 24))); // FZ
#endif
}

inline void setScene(ZoneMap& zone, Scene scene)
{
    for (const auto& setting : sceneSettings(scene))
        zone[setting.box + "/" + setting.label] = setting.value;
}
