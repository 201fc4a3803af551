// The whole audio path of one mono channel, headless: CPU % of one core for the
// four CPU × latency modes at the supported rates. "audio thread" gives the path
// results without analysing (what the host's audio thread pays); "with network"
// analyses every hop inline with the shipped weights (audio thread + worker, the
// whole cost of an instance).
#include "EngineBenchSupport.h"
#include "analysis/InlineInference.h"
#include "dsp/AudioPath.h"

#include <fstream>
#include <iterator>
#include <string>

namespace
{
using namespace tsr;

// Hands out the record of an unloaded worker at every hop without analysing.
class IdleLink final : public InferenceLink
{
public:
    void setControls (const ModelControls&) noexcept override {}
    bool pushSample (float) noexcept override { return ++count % framing::hop == 0; }
    void waitForWorker() noexcept override {}
    void readLatestResult (InferenceResult& dst) const noexcept override { dst = result; }

private:
    InferenceResult result;
    long count = 0;
};

std::vector<unsigned char> shippedWeights()
{
    std::ifstream in (TSR_RESOURCES_DIR "/tsn1f.tsnw", std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void audioPathBench (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const bool highCpu = state.range (1) & 1, lowLatency = state.range (1) & 2;
    const bool network = state.range (2) != 0;
    constexpr int block = 512;

    const auto blob = shippedWeights();
    InlineInference inline_;
    IdleLink idle;
    inline_.reset (blob.data(), blob.size());
    AudioPath path (network ? static_cast<InferenceLink&> (inline_) : idle);
    path.prepare (fs, block, 1, lowLatency);
    auto controls =
        AudioPath::Controls::fromParameters (100.0f, 1.0f, highCpu ? 1.0f : 0.0f, 50.0f, lowLatency ? 1.0f : 0.0f);
    controls.offline = true;

    // One second of noise in bursts, so that the gains keep moving.
    std::mt19937 rng (1);
    std::normal_distribution<float> d (0.0f, 0.05f);
    const int total = (int) fs;
    std::vector<float> source ((size_t) total);
    for (int i = 0; i < total; ++i)
        source[(size_t) i] = ((i / (int) (fs * 0.15)) % 2 == 0 ? 1.0f : 0.1f) * d (rng);

    std::vector<float> buffer (block);
    int pos = 0;
    for (auto _ : state)
    {
        std::copy (source.begin() + pos, source.begin() + pos + block, buffer.begin());
        float* io[] = { buffer.data() };
        path.process (io, 1, 1, block, controls);
        benchmark::DoNotOptimize (buffer.data());
        pos = (pos + block) % (total - block);
    }
    const double audioSeconds = (double) block / fs;
    state.counters["core_pct"] = benchmark::Counter (
        audioSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (std::string (highCpu ? "HIGH CPU, " : "LOW CPU, ") + (lowLatency ? "LOW" : "ZERO")
                    + (network ? ", with network" : ", audio thread"));
}
} // namespace

BENCHMARK (audioPathBench)
    ->ArgsProduct ({ { 44100, 48000, 88200, 96000, 192000 }, { 0, 1, 2, 3 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
