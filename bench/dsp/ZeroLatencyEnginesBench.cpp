// CPU cost of the zero-latency engines per channel. Each iteration processes one
// 10 ms hop: the hop's setGains() (the cascade solves when the wanted curve moved)
// and then the hop's samples. The "cpu%" counter is the time per second of audio as
// a percentage of one core.
#include "analysis/ErbBandLayout.h"
#include "dsp/CrossoverBank.h"
#include "dsp/PeakingCascadeFilterBank.h"

#include "EngineBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using tsr::CrossoverBank;
using tsr::PeakingCascadeFilterBank;

using namespace tsr::bench;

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
// 2 optimised in blocks of range(2) samples with the widest kernels the CPU runs,
// 3 the same with the AVX2 kernels; range(3): 1 = gains held still.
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
    if (variant == 3)
        bank.useKernels (tsr::CascadeKernelSet::avx2);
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
        if (variant >= 2)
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

// The per-hop setGains() alone, with a solve on every hop (the curve keeps moving);
// range(1): 1 = the AVX2 kernels instead of the widest.
void BM_CascadeSetGains (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const tsr::ErbBandLayout layout;
    PeakingCascadeFilterBank bank;
    bank.init (fs, layout.upperHz.data());
    if (state.range (1) != 0)
        bank.useKernels (tsr::CascadeKernelSet::avx2);
    const auto gains = gainTrajectory (264, false, 4);
    int h = 0;
    for (auto _ : state)
        bank.setGains (gains[(size_t) (h++ % kTrajectoryHops)].data());
    reportCpu (state, fs, (int) fs / 100);
}
// Building the solver tables of one rate, as the first cascade of that rate does in
// preparation (the registry is bypassed so every iteration builds).
void BM_SolverTablesBuild (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const tsr::ErbBandLayout layout;
    PeakingCascadeFilterBank bank;
    bank.init (fs, layout.upperHz.data());
    std::vector<tsr::CascadeSection> sections (PeakingCascadeFilterBank::kSections);
    for (int j = 0; j < PeakingCascadeFilterBank::kSections; ++j)
        sections[(size_t) j] = bank.getSection (j);
    for (auto _ : state)
        benchmark::DoNotOptimize (tsr::SolverTables::build ((int) fs, sections.data(), bank.getCentreHz()));
}
} // namespace

BENCHMARK (BM_SolverTablesBuild)->ArgName ("fs")->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Crossover)->ArgName ("fs")->Arg (44100)->Arg (48000)->Arg (88200)->Arg (96000)->Arg (192000);
BENCHMARK (BM_Cascade)
    ->ArgNames ({ "fs", "variant", "block", "still" })
    ->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { 0, 1 }, { 1 }, { 0 } })
    ->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { 2 }, { 64, 480 }, { 0, 1 } })
    ->ArgsProduct ({ { 48000 }, { 3 }, { 480 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CascadeSetGains)
    ->ArgNames ({ "fs", "avx2" })
    ->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { 0 } })
    ->Args ({ 48000, 1 })
    ->Unit (benchmark::kMicrosecond);
