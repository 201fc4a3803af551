// The whole audio path headless, with the network analysing each hop inline.
//
// The reference outputs in tests/data/audio_path/ were rendered by the plug-in's
// processor (offline, blocks of 512) before the path moved out of it; the path must
// keep producing them bit for bit. When the shipped weights or the path's behaviour
// change on purpose, record them again (see tests/data/audio_path/README.md):
//
//     TSR_RECORD_REFERENCE=1 build/test_dsp --gtest_filter='AudioPathReference.*'

#include "dsp/AudioPath.h"
#include "analysis/InlineInference.h"
#include "support/AllocationCounter.h"
#include "support/ReferenceAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tsr
{
namespace
{
struct Mode
{
    const char* name;
    GainEngine engine;
    bool lowLatency;
};
const Mode kModes[] = { { "low_cpu_zero", GainEngine::low, false },
                        { "high_cpu_zero", GainEngine::high, false },
                        { "low_cpu_low", GainEngine::low, true },
                        { "high_cpu_low", GainEngine::high, true } };

std::vector<unsigned char> shippedWeights()
{
    std::ifstream in (TSR_RESOURCES_DIR "/tsn1f.tsnw", std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The settings of the reference renders: STRENGTH 10, DEREVERB 5.
AudioPath::Controls controlsFor (const Mode& m)
{
    auto c = AudioPath::Controls::fromParameters (
        100.0f, 1.0f, m.engine == GainEngine::high ? 1.0f : 0.0f, 50.0f, m.lowLatency ? 1.0f : 0.0f);
    c.offline = true;
    return c;
}

// A prepared path on the shipped weights, rendering a stereo clip in place.
struct Rig
{
    std::vector<unsigned char> blob = shippedWeights();
    InlineInference link;
    AudioPath path { link };

    Rig (const Mode& m, double fs = 48000.0)
    {
        link.reset (blob.data(), blob.size());
        path.prepare (fs, 4096, 2, m.lowLatency);
    }

    void render (std::vector<float>& left, std::vector<float>& right, int block, const AudioPath::Controls& c)
    {
        const int n = (int) left.size();
        for (int s = 0; s < n; s += block)
        {
            float* io[] = { left.data() + s, right.data() + s };
            path.process (io, 2, 2, std::min (block, n - s), c);
        }
    }
};

std::vector<float> planar (const std::vector<float>& l, const std::vector<float>& r)
{
    auto out = l;
    out.insert (out.end(), r.begin(), r.end());
    return out;
}

const std::string kInputDir = TSR_RESOURCES_DIR;
const std::string kReferenceDir = TSR_TEST_DATA_DIR "/audio_path";

TEST (AudioPathReference, EveryModeReproducesTheRecordedOutputInAnyBlockSize)
{
    const auto in = test::audioPathReferenceInput (kInputDir);
    ASSERT_GT (in.numSamples, 0) << "the demo clip is missing";
    const bool record = std::getenv ("TSR_RECORD_REFERENCE") != nullptr;

    for (const Mode& m : kModes)
    {
        SCOPED_TRACE (m.name);
        const std::string file = kReferenceDir + "/" + m.name + ".f32";

        // One call over the whole clip.
        std::vector<float> l = in.left, r = in.right;
        Rig (m).render (l, r, in.numSamples, controlsFor (m));
        const auto whole = planar (l, r);
        if (record)
        {
            ASSERT_TRUE (test::writeRawFloats (file, whole));
            continue;
        }

        const auto expected = test::readRawFloats (file);
        ASSERT_EQ (expected.size(), whole.size()) << file;
        float worst = 0.0f;
        for (std::size_t i = 0; i < whole.size(); ++i)
            worst = std::max (worst, std::abs (whole[i] - expected[i]));
        EXPECT_EQ (worst, 0.0f) << "largest difference from the recorded output";

        // The gains take effect at their hop's own sample whatever the block size.
        for (int block : { 1, 7, 480, 4096 })
        {
            SCOPED_TRACE (block);
            std::vector<float> bl = in.left, br = in.right;
            Rig (m).render (bl, br, block, controlsFor (m));
            EXPECT_TRUE (planar (bl, br) == whole);
        }
    }
}

TEST (AudioPathReference, TheShippedWeightsActOnTheClip)
{
    // Guards the reference itself: with weights that failed to load the path would
    // still reproduce a passthrough recording.
    const auto in = test::audioPathReferenceInput (kInputDir);
    ASSERT_GT (in.numSamples, 0);
    std::vector<float> l = in.left, r = in.right;
    Rig rig (kModes[0]);
    rig.render (l, r, 512, controlsFor (kModes[0]));
    EXPECT_TRUE (rig.link.getPipeline().isLoaded());
    double inPower = 0.0, outPower = 0.0;
    for (int i = 0; i < in.numSamples; ++i)
    {
        inPower += in.left[(size_t) i] * in.left[(size_t) i];
        outPower += l[(size_t) i] * l[(size_t) i];
    }
    EXPECT_LT (10.0 * std::log10 (outPower / inPower), -3.0);
}

TEST (AudioPath, ProcessNeverAllocatesAcrossModesRatesAndLatencySwitches)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0, 88200.0, 176400.0 })
        for (const Mode& m : kModes)
        {
            SCOPED_TRACE (std::string (m.name) + " at " + std::to_string ((int) fs));
            Rig rig (m, fs);
            std::vector<float> l (8192), r (8192);
            for (std::size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = 0.1f * std::sin (0.05f * (float) i) + 0.01f * (float) ((i * 7919) % 13) / 13.0f;
            auto c = controlsFor (m);
            c.delta = true;
            // The first hop loads and binds the weights, which allocates.
            rig.render (l, r, 512, c);

            test::AllocationCounter counter;
            for (int pass = 0; pass < 4; ++pass)
            {
                c.lowLatency = pass % 2 == 0 ? ! m.lowLatency : m.lowLatency;
                for (int block : { 0, 1, 7, 441, 480, 4096 })
                {
                    float* io[] = { l.data(), r.data() };
                    rig.path.process (io, 2, 2, block, c);
                }
            }
            EXPECT_EQ (counter.count(), 0);
            EXPECT_EQ (rig.path.isLowLatencyActive(), m.lowLatency) << "the switches completed";
        }
}

// A link without a network: every 480th sample completes a hop, and the result of
// hop count k cuts every band deeply for odd k and is unity for even k.
class HopCountingLink : public InferenceLink
{
public:
    int hops = 0;

    void setControls (const ModelControls&) noexcept override {}
    bool pushSample (float) noexcept override
    {
        if (++pushed < framing::hop)
            return false;
        pushed = 0;
        ++hops;
        return true;
    }
    void waitForWorker() noexcept override {}

protected:
    static void alternatingResult (int k, InferenceResult& r) noexcept
    {
        r.setInitial();
        for (float& g : r.bandGains)
            g = k % 2 == 1 ? 0.05f : 1.0f;
        r.voiceProb = 0.0f;
    }

private:
    int pushed = 0;
};

// Every hop's result is there at once: they alternate by completed hops.
class AlternatingLink final : public HopCountingLink
{
public:
    void readLatestResult (InferenceResult& r) const noexcept override { alternatingResult (hops, r); }
};

// Hops are 10 ms of host samples at every rate, and each hop's gains take effect at
// the hop's own sample whatever the blocks: one sample at a time, the host block of
// 4096 (chunks holding up to three hops) and an odd block size give the same output.
TEST (AudioPath, HopsAreTenMillisecondsAtEveryRateAndActAtTheirOwnSample)
{
    struct RateCase
    {
        double fs;
        int hop;
    };
    const RateCase rates[] = { { 48000.0, 480 }, { 96000.0, 960 }, { 192000.0, 1920 },
                               { 44100.0, 441 }, { 88200.0, 882 }, { 176400.0, 1764 } };
    for (const auto& r : rates)
        for (float engine : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << r.fs << " Hz, engine " << engine);
            const auto c = AudioPath::Controls::fromParameters (100.0f, 1.0f, engine, 0.0f, 0.0f);
            const int n = 8 * r.hop;
            std::vector<float> in ((size_t) n);
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = 0.2f * std::sin (0.031f * (float) i) + 0.1f * std::sin (0.57f * (float) i);

            std::vector<float> bySample = in;
            std::vector<int> hopSamples;
            {
                AlternatingLink link;
                AudioPath path (link);
                path.prepare (r.fs, 1, 1, false);
                for (int i = 0; i < n; ++i)
                {
                    float* io[] = { bySample.data() + i };
                    const int before = link.hops;
                    path.process (io, 1, 1, 1, c);
                    if (link.hops != before)
                        hopSamples.push_back (i);
                }
            }
            ASSERT_GE (hopSamples.size(), 7u);
            for (size_t h = 1; h < hopSamples.size(); ++h)
                EXPECT_EQ (hopSamples[h] - hopSamples[h - 1], r.hop);
            // The first hop's 480th side-chain sample comes from one of its last host samples.
            EXPECT_GE (hopSamples[0], r.hop - 4);
            EXPECT_LT (hopSamples[0], r.hop);
            // Unity gains before the first hop: the engines give the input back exactly.
            const auto firstChange = std::mismatch (in.begin(), in.end(), bySample.begin()).first - in.begin();
            EXPECT_EQ (firstChange, hopSamples[0]);

            for (int block : { 4096, 333 })
            {
                AlternatingLink link;
                AudioPath path (link);
                path.prepare (r.fs, block, 1, false);
                std::vector<float> out = in;
                for (int s = 0; s < n; s += block)
                {
                    float* io[] = { out.data() + s };
                    path.process (io, 1, 1, std::min (block, n - s), c);
                }
                EXPECT_TRUE (out == bySample) << "blocks of " << block;
            }
        }
}
// A worker the test drives by hand: a hop is published only when the test says so,
// as a real worker publishes between the host's blocks; results alternate by the
// hops published.
class ManualLink final : public HopCountingLink
{
public:
    int published = 0;
    mutable int reads = 0;

    void readLatestResult (InferenceResult& r) const noexcept override
    {
        ++reads;
        alternatingResult (published, r);
    }
    bool isCurrent() const noexcept override { return published == hops; }
};

// A hop's gains act as soon as its analysis is published: a worker that finishes
// between two blocks has its result applied from the first sample of the next
// block, not a hop later at the next boundary. A worker that never catches up
// leaves each hop to the next boundary, which reads the newest result, once per hop.
TEST (AudioPath, AHopsGainsActWhenItsAnalysisIsPublished)
{
    const int block = 512;
    const int n = 8 * framing::hop;
    std::vector<float> in ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = 0.2f * std::sin (0.031f * (float) i) + 0.1f * std::sin (0.57f * (float) i);
    const auto c = AudioPath::Controls::fromParameters (100.0f, 1.0f, 0.0f, 0.0f, 0.0f);

    for (bool keepsUp : { true, false })
    {
        SCOPED_TRACE (keepsUp ? "worker keeps up" : "worker stalled");
        ManualLink link;
        AudioPath path (link);
        path.prepare (48000.0, block, 1, false);
        std::vector<float> out = in;
        for (int s = 0; s < n; s += block)
        {
            float* io[] = { out.data() + s };
            path.process (io, 1, 1, std::min (block, n - s), c);
            if (keepsUp)
                link.published = link.hops;
        }
        const auto firstChange = std::mismatch (in.begin(), in.end(), out.begin()).first - in.begin();
        if (keepsUp)
        {
            // Hop 0 ends at sample 479 of block 0; its cut acts from block 1's first sample.
            EXPECT_EQ (firstChange, block);
            // One read per hop; the last hop ends on the clip's last sample and waits.
            EXPECT_EQ (link.reads, link.hops - 1);
        }
        else
        {
            EXPECT_EQ (firstChange, n) << "nothing published: unity gains throughout";
            EXPECT_EQ (link.reads, link.hops - 1) << "each boundary takes the hop before it";
        }
    }
}

} // namespace
} // namespace tsr
