// One complete analysis hop (two 960-point FFTs, level normalisation, the
// forward pass, band and bin gains, deep filter) with the embedded network's
// shapes and random weights. Argument: the kernel table (KernelBenchSupport.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "KernelBenchSupport.h"
#include "analysis/FrameAnalyzer.h"
#include "model/BlobWriter.h"
#include "support/BlobFixtures.h"

namespace tsr
{
namespace
{

void BM_ProcessHop (benchmark::State& state)
{
    const KernelSet* k = bench::kernelsFor (state);
    if (! k)
        return;
    const std::vector<uint8_t> blob = writeBlob (test::architectureBlob());
    auto analyzer = std::make_unique<FrameAnalyzer>();
    if (! analyzer->loadBlob (blob.data(), blob.size()))
    {
        state.SkipWithError ("fixture blob did not load");
        return;
    }
    analyzer->engine.model.useKernels (*k);
    analyzer->engineActive = true;
    analyzer->reset();
    // Noise at about -30 dBFS: every hop goes through the network.
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.03f);
    std::vector<float> signal (100 * FrameAnalyzer::hop);
    for (float& x : signal)
        x = noise (rng);
    size_t pos = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < FrameAnalyzer::hop; ++i)
            analyzer->input[i] = signal[pos + i];
        pos = (pos + FrameAnalyzer::hop) % signal.size();
        analyzer->processHop();
        benchmark::DoNotOptimize (analyzer->bandGains);
    }
}
BENCHMARK (BM_ProcessHop)->Apply (bench::allKernelTables)->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace tsr
