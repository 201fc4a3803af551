#pragma once

namespace tsr
{
// Dot product of two float arrays of length n: the AVX2 + FMA kernel when the CPU has
// both, else four interleaved partial sums. Used by the FIR band bank and the
// side-chain resampler.
float firDot (const float* a, const float* b, int n) noexcept;

// Dot product of two float arrays of length n (AVX2 + FMA, FirKernels_avx2.cpp).
float firDotAvx2 (const float* a, const float* b, int n) noexcept;
} // namespace tsr
