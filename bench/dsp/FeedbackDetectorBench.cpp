// CPU cost of the feedback detector on the mono side-chain at the host rate (one per
// processor, not per channel). "cpu%" is time per second of audio, % of one core.
#include "analysis/ErbBandLayout.h"
#include "dsp/FeedbackDetector.h"

#include "EngineBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tsr::bench;

void BM_FeedbackDetector (benchmark::State& state)
{
    FlushDenormals ftz;
    const double fs = (double) state.range (0);
    const int hop = (int) fs / 100;
    const tsr::ErbBandLayout layout;
    tsr::FeedbackDetector detector;
    detector.init (fs, layout.upperHz.data());
    const auto input = noiseHop (hop);
    for (auto _ : state)
    {
        detector.processBlock (input.data(), hop);
        benchmark::DoNotOptimize (detector.bandGain (0));
    }
    reportCpu (state, fs, hop);
}
} // namespace

BENCHMARK (BM_FeedbackDetector)->ArgName ("fs")->Arg (48000)->Arg (96000)->Arg (192000);
