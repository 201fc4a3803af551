#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tsr
{
// Flush-to-zero and denormals-are-zero for the lifetime of the object, restoring
// the previous mode afterwards. The IIR engines and the network's recurrent state
// decay towards zero in silence, where denormal arithmetic is many times slower.
class ScopedFlushDenormals
{
public:
#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE__)
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr()) { _mm_setcsr (previous | ftzDaz); }
    ~ScopedFlushDenormals() { _mm_setcsr (previous); }

private:
    static constexpr unsigned ftzDaz = 0x8040; // MXCSR bits 15 (FTZ) and 6 (DAZ)
    unsigned previous;
#else
    ScopedFlushDenormals() noexcept {}
#endif

public:
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};
} // namespace tsr
