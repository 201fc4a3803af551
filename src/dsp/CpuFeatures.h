#pragma once

namespace tsr
{
// Instruction-set checks for choosing the AVX2 kernels (files ending in _avx2.cpp)
// at run time. Results are computed once.
bool cpuHasAvx2() noexcept;
bool cpuHasAvx2Fma() noexcept;
} // namespace tsr
