#pragma once

namespace tsr
{
// Dot product of two float arrays of length n (AVX2 + FMA, FirKernels_avx2.cpp).
float firDotAvx2 (const float* a, const float* b, int n) noexcept;
} // namespace tsr
