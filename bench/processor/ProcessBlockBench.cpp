// The whole processBlock, as a host calls it in real time: CPU time per second of
// audio per channel, for the three engine paths at the supported rates. The
// inference worker runs on its own thread and is not counted here.
#include "PluginProcessor.h"
#include "processor/Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <random>

namespace
{
enum Path
{
    lowCpuZero = 0,
    highCpuZero = 1,
    lowLatency = 2
};

void processBlockBench (benchmark::State& state)
{
    // Kept until the process ends: destroyed among the other static objects at exit,
    // it crashed in JUCE's shutdown of its singletons.
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInit);
    const double fs = (double) state.range (0);
    const auto path = (Path) state.range (1);
    const int channels = 2, block = 512;

    auto p = std::make_unique<TamsorLiveProAudioProcessor>();
    tsr::setPlainValueAsGesture (p->apvts, tsr::ParamId::strength, 100.0f);
    tsr::setPlainValueAsGesture (p->apvts, tsr::ParamId::dereverbAmount, 50.0f);
    tsr::setPlainValueAsGesture (p->apvts, tsr::ParamId::engineType, path == highCpuZero ? 1.0f : 0.0f);
    tsr::setPlainValueAsGesture (p->apvts, tsr::ParamId::latencyMode, path == lowLatency ? 1.0f : 0.0f);
    p->setPlayConfigDetails (channels, channels, fs, block);
    p->prepareToPlay (fs, block);

    // Speech-like noise bursts so that the gains keep moving.
    std::mt19937 rng (1);
    std::normal_distribution<float> d (0.0f, 0.05f);
    const int total = (int) fs; // one second of audio
    juce::AudioBuffer<float> source (channels, total);
    for (int i = 0; i < total; ++i)
    {
        const float env = (i / (int) (fs * 0.15)) % 2 == 0 ? 1.0f : 0.1f;
        const float x = env * d (rng);
        source.setSample (0, i, x);
        source.setSample (1, i, x * 0.9f);
    }
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, pos, block);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (total - block);
    }
    p->releaseResources();
    // CPU % of one core per channel: 100 x CPU seconds per second of audio and channel.
    // An invariant rate divides by the CPU time; inverting it gives time per unit.
    const double channelSeconds = (double) block / fs * channels;
    state.counters["core_pct_per_ch"] = benchmark::Counter (
        channelSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (path == lowCpuZero ? "LOW CPU, ZERO" : path == highCpuZero ? "HIGH CPU, ZERO" : "LOW latency");
}
} // namespace

BENCHMARK (processBlockBench)
    ->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { lowCpuZero, highCpuZero, lowLatency } })
    ->Unit (benchmark::kMicrosecond);
