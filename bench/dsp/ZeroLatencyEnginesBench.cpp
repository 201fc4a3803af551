// CPU cost of the zero-latency engines per channel. Each iteration processes one
// 10 ms hop: the hop's setGains() (the cascade solves when the wanted curve moved)
// and then the hop's samples. The "cpu%" counter is the time per second of audio as
// a percentage of one core.
#include "analysis/ErbBandLayout.h"
#include "dsp/CrossoverBank.h"
#include "dsp/PeakingCascadeFilterBank.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using tsr::CrossoverBank;
using tsr::PeakingCascadeFilterBank;

constexpr int kTrajectoryHops = 64;

// Flush denormals as the processor's audio callback does.
struct FlushDenormals
{
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
};

// Per-hop gains that keep moving: a random walk in dB per gain between -40 and 0 dB,
// the way noise reduction on speech moves them. `still` gives constant gains.
std::vector<std::vector<float>> gainTrajectory (int count, bool still, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> step (-4.0f, 4.0f);
    std::vector<float> db ((size_t) count, -10.0f);
    std::vector<std::vector<float>> hops;
    for (int h = 0; h < kTrajectoryHops; ++h)
    {
        std::vector<float> g ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            if (! still)
                db[(size_t) k] = std::clamp (db[(size_t) k] + step (rng), -40.0f, 0.0f);
            g[(size_t) k] = std::pow (10.0f, db[(size_t) k] / 20.0f);
        }
        hops.push_back (std::move (g));
    }
    return hops;
}

std::vector<float> noiseHop (int n)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

void reportCpu (benchmark::State& state, double fs, int samplesPerIteration)
{
    const double audioSeconds = samplesPerIteration / fs;
    state.counters["cpu%"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
}

void BM_Crossover (benchmark::State& state)
{
    FlushDenormals ftz;
    const double fs = (double) state.range (0);
    const int hop = (int) fs / 100;
    const tsr::ErbBandLayout layout;
    CrossoverBank bank;
    bank.init (fs, layout.upperHz.data());
    bank.setReleaseMs (8.0f, fs);
    const auto gains = gainTrajectory (32, false, 1);
    const auto input = noiseHop (hop);
    std::vector<float> buffer (input);
    int h = 0;
    for (auto _ : state)
    {
        bank.setGains (gains[(size_t) (h++ % kTrajectoryHops)].data());
        std::copy (input.begin(), input.end(), buffer.begin());
        for (float& x : buffer)
            x = bank.process (x);
        benchmark::DoNotOptimize (buffer.data());
    }
    reportCpu (state, fs, hop);
}

// range(1): 0 reference sample by sample, 1 optimised sample by sample,
// 2 optimised in blocks of range(2) samples; range(3): 1 = gains held still.
void BM_Cascade (benchmark::State& state)
{
    FlushDenormals ftz;
    const double fs = (double) state.range (0);
    const int variant = (int) state.range (1);
    const int block = (int) state.range (2);
    const bool still = state.range (3) != 0;
    const int hop = (int) fs / 100;
    const tsr::ErbBandLayout layout;
    PeakingCascadeFilterBank bank;
    bank.init (fs, layout.upperHz.data());
    bank.setReleaseMs (8.0f, fs);
    bank.setMode (variant == 0 ? PeakingCascadeFilterBank::Mode::reference : PeakingCascadeFilterBank::Mode::optimised);
    auto gains = gainTrajectory (264, still, 2);
    for (auto& g : gains)
        std::fill (g.begin() + 261, g.end(), 1.0f);
    const auto input = noiseHop (hop);
    std::vector<float> buffer (input);
    int h = 0;
    for (auto _ : state)
    {
        bank.setGains (gains[(size_t) (h++ % kTrajectoryHops)].data());
        std::copy (input.begin(), input.end(), buffer.begin());
        if (variant == 2)
        {
            for (int pos = 0; pos < hop; pos += block)
                bank.processBlock (buffer.data() + pos, std::min (block, hop - pos));
        }
        else
        {
            for (float& x : buffer)
                x = bank.process (x);
        }
        benchmark::DoNotOptimize (buffer.data());
    }
    reportCpu (state, fs, hop);
}

// The per-hop setGains() alone, with a solve on every hop (the curve keeps moving).
void BM_CascadeSetGains (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const tsr::ErbBandLayout layout;
    PeakingCascadeFilterBank bank;
    bank.init (fs, layout.upperHz.data());
    const auto gains = gainTrajectory (264, false, 4);
    int h = 0;
    for (auto _ : state)
        bank.setGains (gains[(size_t) (h++ % kTrajectoryHops)].data());
    reportCpu (state, fs, (int) fs / 100);
}
} // namespace

BENCHMARK (BM_Crossover)->ArgName ("fs")->Arg (48000)->Arg (96000)->Arg (192000);
BENCHMARK (BM_Cascade)
    ->ArgNames ({ "fs", "variant", "block", "still" })
    ->ArgsProduct ({ { 48000, 96000, 192000 }, { 0, 1 }, { 1 }, { 0 } })
    ->ArgsProduct ({ { 48000, 96000, 192000 }, { 2 }, { 64, 480 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CascadeSetGains)->ArgName ("fs")->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
