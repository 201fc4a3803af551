#pragma once

namespace tsr
{
// Instruction-set checks for choosing the vector kernels (files ending in _avx2.cpp
// and _avx512.cpp) at run time. Results are computed once.
bool cpuHasAvx2() noexcept;
bool cpuHasAvx2Fma() noexcept;
// 16-bit float conversions (F16C).
bool cpuHasF16c() noexcept;
// AVX-512 F, BW, DQ and VL (what the _avx512.cpp files are compiled for), with
// AVX2, FMA and F16C.
bool cpuHasAvx512() noexcept;
} // namespace tsr
