#pragma once
// The network kernel table a benchmark case runs with, from its first argument:
// 0 scalar, 1 AVX2 + FMA, 2 AVX-512, 3 AVX2 with 16-bit weights, 4 AVX-512 with
// 16-bit weights. A case whose table this CPU cannot run is skipped.
#include <benchmark/benchmark.h>

#include "model/Kernels.h"

namespace tsr::bench
{
inline const KernelSet* kernelsFor (benchmark::State& state)
{
    const KernelSet* tables[] = {
        &scalarKernels(), avx2Kernels(), avx512Kernels(), avx2HalfKernels(), avx512HalfKernels()
    };
    const auto i = static_cast<size_t> (state.range (0));
    const KernelSet* k = i < std::size (tables) ? tables[i] : nullptr;
    if (! k)
        state.SkipWithError ("this CPU cannot run that kernel table");
    else
        state.SetLabel (k->name);
    return k;
}

// Every table: scalar, AVX2, AVX-512, AVX2 f16, AVX-512 f16.
inline void allKernelTables (benchmark::internal::Benchmark* b) { b->DenseRange (0, 4); }
} // namespace tsr::bench
