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
    for (double fs : { 48000.0, 96000.0, 192000.0 })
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
                for (int block : { 0, 1, 7, 480, 4096 })
                {
                    float* io[] = { l.data(), r.data() };
                    rig.path.process (io, 2, 2, block, c);
                }
            }
            EXPECT_EQ (counter.count(), 0);
            EXPECT_EQ (rig.path.isLowLatencyActive(), m.lowLatency) << "the switches completed";
        }
}
} // namespace
} // namespace tsr
