// CPU cost of bringing the mono side-chain to 48 kHz: the polyphase resampler at
// 44.1, 88.2 and 176.4 kHz and the Butterworth decimator at 96 and 192 kHz. Each
// iteration converts one 10 ms hop of host samples; "cpu%" is the time per second of
// audio as a percentage of one core. The side-chain runs once per instance, so
// compare it with one channel of the cheapest engine (BM_Crossover).
#include "dsp/SideChainDecimator.h"
#include "dsp/SideChainResampler.h"

#include "EngineBenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
using namespace tsr::bench;

// Converts one hop of host samples per iteration; convert(x) returns how many 48 kHz
// samples it produced.
template <typename Convert>
void runHops (benchmark::State& state, double fs, Convert&& convert)
{
    const int hop = (int) fs / 100;
    const auto input = noiseHop (hop);
    for (auto _ : state)
    {
        int produced = 0;
        for (float x : input)
            produced += convert (x);
        benchmark::DoNotOptimize (produced);
    }
    reportCpu (state, fs, hop);
}

void BM_SideChainResampler (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    tsr::SideChainResampler resampler;
    resampler.configure (fs);
    float out[tsr::SideChainResampler::kMaxOutputsPerInput];
    runHops (state,
             fs,
             [&] (float x)
             {
                 const int n = resampler.process (x, out);
                 benchmark::DoNotOptimize (out);
                 return n;
             });
    state.SetLabel ("taps per phase " + std::to_string (resampler.getTapsPerPhase()));
}

void BM_SideChainDecimator (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    tsr::SideChainDecimator decimator;
    decimator.configure (fs);
    float out = 0.0f;
    runHops (state,
             fs,
             [&] (float x)
             {
                 const bool produced = decimator.process (x, out);
                 benchmark::DoNotOptimize (out);
                 return produced ? 1 : 0;
             });
}
} // namespace

BENCHMARK (BM_SideChainResampler)->ArgName ("fs")->Arg (44100)->Arg (88200)->Arg (176400);
BENCHMARK (BM_SideChainDecimator)->ArgName ("fs")->Arg (96000)->Arg (192000);
