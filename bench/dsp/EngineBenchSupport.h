#pragma once

// Shared pieces of the engine benchmarks: per-hop gain trajectories, a noise hop,
// denormal flushing as in the audio callback, and the CPU % counter.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tsr::bench
{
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
inline std::vector<std::vector<float>> gainTrajectory (int count, bool still, unsigned seed)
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

inline std::vector<float> noiseHop (int n)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

inline void reportCpu (benchmark::State& state, double fs, int samplesPerIteration)
{
    const double audioSeconds = samplesPerIteration / fs;
    state.counters["cpu%"] = benchmark::Counter (
        audioSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace tsr::bench
