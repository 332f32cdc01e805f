#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Denormal results flushed to zero, and denormal inputs read as zero, for the scope's duration: the
// engine's feedback paths decay into denormals, which cost some processors a hundred times the work.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushDenormals() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | flushToZero | denormalsAreZero);
    }
    ~ScopedFlushDenormals()
    {
        _mm_setcsr(saved);
    }

private:
    static constexpr unsigned flushToZero = 0x8000;
    static constexpr unsigned denormalsAreZero = 0x0040;
    unsigned saved;
#else
    ScopedFlushDenormals() = default;
#endif
};
