// The feedback detector per host sample and the per-hop gain computation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/ErbBandLayout.h"
#include "analysis/InferenceResult.h"
#include "dsp/FeedbackDetector.h"
#include "dsp/GainShaper.h"
#include "dsp/TailSuppressor.h"

namespace tsr
{
namespace
{
// One hop (10 ms) of noise with a 1 kHz tone at the host rate.
std::vector<float> hopSignal (double fs)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    std::vector<float> x ((size_t) std::lround (fs * 0.01));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = noise (rng) + 0.2f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * (double) n / fs);
    return x;
}

// Arguments: host rate in Hz; 0 = the step the CPU gets (AVX2 + FMA where
// available), 1 = the baseline step. "core_pct" is the share of one core the
// detector takes in real time (it runs once per instance on the mono side-chain).
void BM_FeedbackDetector (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const ErbBandLayout layout;
    FeedbackDetector detector;
    if (state.range (1) == 1)
        detector.useBaselineStep();
    state.SetLabel (state.range (1) == 1 ? "baseline" : "default");
    detector.init (fs, layout.upperHz.data());
    const std::vector<float> hop = hopSignal (fs);
    for (auto _ : state)
    {
        for (float x : hop)
            detector.process (x);
        benchmark::DoNotOptimize (detector.bandGains());
    }
    const double audioSeconds = (double) state.iterations() * (double) hop.size() / fs;
    state.counters["core_pct"] =
        benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * (double) hop.size() * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_FeedbackDetector)->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { 0, 1 } });

// A busy record: every word set, deep filter valid, speech-level peak.
InferenceResult busyRecord()
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    InferenceResult r;
    for (float& g : r.bandGains)
        g = unit (rng);
    for (float& p : r.power)
        p = unit (rng);
    for (int k = 0; k < InferenceResult::kDfBins; ++k)
    {
        r.referencePower[k] = r.power[k];
        r.processedPower[k] = r.power[k] * unit (rng);
    }
    r.voiceProb = 0.7f;
    r.dfValid = 1;
    r.peak = 0.2f;
    return r;
}

// Arguments: engine (0 = CPU LOW, 1 = CPU HIGH), STRENGTH in percent (100 skips
// the exponent, 50 takes one powf per gain). DEREVERB is at 50 %.
void BM_ComputeHopGains (benchmark::State& state)
{
    GainShaper shaper;
    TailSuppressor tail;
    ChannelHopGains ch0;
    const InferenceResult record = busyRecord();
    float feedback[32];
    for (float& g : feedback)
        g = 1.0f;
    feedback[12] = 0.2f;
    HopControls controls;
    controls.engine = state.range (0) == 1 ? GainEngine::high : GainEngine::low;
    controls.strengthNorm = (float) state.range (1) / 100.0f;
    controls.smoothMul = 2.0f;
    controls.drvNorm = 0.5f;
    for (auto _ : state)
    {
        shaper.computeHopGains (record, controls, feedback, tail, ch0);
        benchmark::DoNotOptimize (ch0.bandGains.data());
        benchmark::DoNotOptimize (ch0.fineGains.data());
    }
    state.SetLabel (controls.engine == GainEngine::high ? "CPU HIGH" : "CPU LOW");
}
BENCHMARK (BM_ComputeHopGains)->Args ({ 0, 100 })->Args ({ 0, 50 })->Args ({ 1, 100 })->Args ({ 1, 50 });
} // namespace
} // namespace tsr
