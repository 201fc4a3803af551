// CPU cost of the LOW latency engine per channel: one 10 ms hop per iteration (the
// hop's setGains and its samples), gains moving in every band so every rebuild
// touches all 32 band responses. "cpu%" is time per second of audio, % of one core.
#include "analysis/ErbBandLayout.h"
#include "dsp/FirBandBank.h"

#include "EngineBenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace tsr::bench;

void BM_FirBandBank (benchmark::State& state)
{
    FlushDenormals ftz;
    const double fs = (double) state.range (0);
    const int hop = (int) fs / 100;
    const auto edges = tsr::ErbBandLayout().fullBandEdgesHz ((float) (fs / 2));

    tsr::FirBandBank bank;
    bank.init (fs);
    bank.setReleaseMs (8.0f, fs);
    bank.designBands (edges.data(), 32, 256);
    const auto gains = gainTrajectory (32, false, 5);
    const auto input = noiseHop (hop);
    std::vector<float> buffer (input);
    int h = 0;
    for (auto _ : state)
    {
        bank.setGains (gains[(size_t) (h++ % kTrajectoryHops)].data());
        std::copy (input.begin(), input.end(), buffer.begin());
        bank.processBlock (buffer.data(), hop);
        benchmark::DoNotOptimize (buffer.data());
    }
    reportCpu (state, fs, hop);
}

// The design of the 32 band filters, as done on a latency-mode switch.
void BM_FirDesign (benchmark::State& state)
{
    const auto edges = tsr::ErbBandLayout().fullBandEdgesHz (24000.0f);
    tsr::FirBandBank bank;
    bank.init (48000.0);
    for (auto _ : state)
        bank.designBands (edges.data(), 32, 256);
}
} // namespace

BENCHMARK (BM_FirBandBank)->ArgName ("fs")->Arg (44100)->Arg (48000)->Arg (88200)->Arg (96000)->Arg (192000);
BENCHMARK (BM_FirDesign)->Unit (benchmark::kMicrosecond);
