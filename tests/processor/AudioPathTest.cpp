/*
 * These tests run the plugin processor's audio path end to end through a Rig. The Rig sets every
 * parameter to its default, configures channels, rate and block size, calls prepareToPlay, and
 * then passes copies of seeded noise or a sine through processBlock. The cases cover exact
 * pass-through under bypass and at unsupported rates, noise reduction in the 44.1 kHz family,
 * bit-exact transparency at strength 0, a 127-sample delay in low-latency mode, fades when the
 * latency mode switches, odd and empty blocks, the absence of heap allocation in processBlock, and
 * offline rendering. Parameters change through setPlainValueAsGesture, while bypassOn and deltaOn
 * are written directly.
 */
#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A processor at the parameters' defaults (STRENGTH 0), prepared like a host does
// it, with helpers to feed it noise.
struct Rig
{
    // The fixed seed makes the noise, and so every run, the same each time.
    std::unique_ptr<TamsorLiveProAudioProcessor> p = std::make_unique<TamsorLiveProAudioProcessor>();
    std::mt19937 rng { 17 };
    juce::MidiBuffer midi;

    // Defaults and the offline flag are set before prepareToPlay, so preparation already sees
    // strength 0 and the chosen mode.
    explicit Rig (double fs = 48000.0, int channels = 2, int block = 512, bool offline = false)
    {
        for (auto* param : p->getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
        p->setNonRealtime (offline);
        p->setPlayConfigDetails (channels, channels, fs, block);
        p->prepareToPlay (fs, block);
    }
    // Releases what prepareToPlay set up, so each Rig ends cleanly.
    ~Rig() { p->releaseResources(); }

    // Takes the value in plain parameter units, such as 100 for strength, not normalised.
    void set (const char* id, float plain) { tsr::setPlainValueAsGesture (p->apvts, id, plain); }

    juce::AudioBuffer<float> noise (int channels, int n, float amplitude = 0.1f)
    {
        std::uniform_real_distribution<float> d (-amplitude, amplitude);
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, d (rng));
        return b;
    }

    // Processes a copy of in and returns it.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& in)
    {
        // The copy leaves the caller's buffer untouched, so input and output can be compared
        // afterwards.
        juce::AudioBuffer<float> b;
        b.makeCopyOf (in);
        p->processBlock (b, midi);
        return b;
    }
};

// Requires exact sample equality and stops at the first mismatch, reporting its channel and index.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "ch " << ch << " i " << i;
}

TEST (AudioPath, BypassAndUnsupportedRatesPassAudioUnchanged)
{
    {
        Rig rig;
        rig.set (tsr::ParamId::strength, 100.0f);
        rig.p->bypassOn = true;
        const auto in = rig.noise (2, 4096);
        expectIdentical (rig.run (in), in);
        EXPECT_EQ (rig.p->inputLevelDb.load(), -60.0f); // meters frozen at their start values
    }
    // The host rate is rounded to the nearest integer: 47999.4 + 0.5 truncates to 47999, which is
    // unsupported, while 47999.6 becomes 48000, which is supported.
    for (double fs : { 32000.0, 22050.0, 47999.4, 44099.4 })
    {
        SCOPED_TRACE (fs);
        Rig rig (fs);
        rig.set (tsr::ParamId::strength, 100.0f);
        EXPECT_FALSE (rig.p->sampleRateSupported.load());
        EXPECT_EQ (rig.p->hostSampleRate.load(), (int) (fs + 0.5));
        const auto in = rig.noise (2, 2048);
        expectIdentical (rig.run (in), in);
        // An unsupported rate reports no latency.
        EXPECT_EQ (rig.p->getLatencySamples(), 0);
    }
    for (double fs : { 48000.0, 47999.6, 96000.0, 192000.0, 44100.0, 44100.4, 88200.0, 176400.0 })
    {
        Rig rig (fs);
        EXPECT_TRUE (rig.p->sampleRateSupported.load()) << fs;
    }
}

// The rates of the 44.1 kHz family are processed: the noise is cut within half a
// second, with no latency in ZERO mode and 127 samples in LOW.
TEST (AudioPath, FortyFourPointOneFamilyIsProcessed)
{
    for (double fs : { 44100.0, 88200.0, 176400.0 })
        for (float latency : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, latency mode " << latency);
            // Offline mode makes each block wait for the model, so the measured reduction does not
            // depend on timing.
            Rig rig (fs, 2, 512, true);
            rig.set (tsr::ParamId::strength, 100.0f);
            rig.set (tsr::ParamId::latencyMode, latency);
            double inPower = 0.0, outPower = 0.0;
            // fs / 512 blocks make about one second, and the first half is skipped to leave out
            // settling. At 44100 that is 86 blocks, of which 43 are skipped.
            for (int block = 0; block < (int) (fs / 512.0); ++block)
            {
                const auto in = rig.noise (2, 512);
                const auto out = rig.run (in);
                if (block < (int) (fs / 1024.0))
                    continue;
                for (int i = 0; i < 512; ++i)
                {
                    inPower += in.getSample (0, i) * in.getSample (0, i);
                    outPower += out.getSample (0, i) * out.getSample (0, i);
                }
            }
            // Only channel 0 is measured, and it must be at least 6 dB quieter than its input.
            EXPECT_LT (10.0 * std::log10 (outPower / inPower), -6.0);
            EXPECT_EQ (rig.p->getLatencySamples(), latency > 0.5f ? 127 : 0);
        }
}

TEST (AudioPath, StrengthZeroIsTransparentInBothEnginesAndDelayedInLowLatency)
{
    for (int engine : { 0, 1 })
    {
        SCOPED_TRACE (engine);
        Rig rig;
        rig.set (tsr::ParamId::engineType, (float) engine);
        for (int block = 0; block < 30; ++block)
        {
            const auto in = rig.noise (2, 480);
            // At strength 0 both engines must return the input bit for bit on every block.
            expectIdentical (rig.run (in), in);
        }
    }

    Rig rig;
    rig.set (tsr::ParamId::latencyMode, 1.0f);
    // Preparing again after the change applies low-latency mode at once, with no fade, so the
    // latency is already 127 here.
    rig.p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (rig.p->getLatencySamples(), 127);
    std::vector<float> input, output;
    for (int block = 0; block < 20; ++block)
    {
        const auto in = rig.noise (1, 512);
        // The same mono noise goes to both channels, so channel 0's output can be checked against
        // a single input stream.
        juce::AudioBuffer<float> two (2, 512);
        two.copyFrom (0, 0, in, 0, 0, 512);
        two.copyFrom (1, 0, in, 0, 0, 512);
        const auto out = rig.run (two);
        for (int i = 0; i < 512; ++i)
        {
            input.push_back (in.getSample (0, i));
            output.push_back (out.getSample (0, i));
        }
    }
    // Output sample i must equal input sample i - 127 within 1e-4, so the first 127 samples are
    // skipped.
    for (size_t i = 127; i < output.size(); ++i)
        ASSERT_NEAR (output[i], input[i - 127], 1e-4f) << i;
}

TEST (AudioPath, DeltaIsNearlySilentAtUnityGainsInBothLatencyModes)
{
    for (int low : { 0, 1 })
    {
        SCOPED_TRACE (low);
        Rig rig;
        rig.set (tsr::ParamId::latencyMode, (float) low);
        rig.p->prepareToPlay (48000.0, 512);
        rig.p->deltaOn = true;
        float worst = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            const auto out = rig.run (rig.noise (2, 512, 0.5f));
            // Block 0 is left out of the worst-case peak.
            if (block > 0)
                worst = std::max (worst, out.getMagnitude (0, 512));
        }
        EXPECT_LT (worst, 1e-4f);
    }
}

TEST (AudioPath, LatencySwitchFadesRebuildsAndTellsTheHost)
{
    // Mono with 64-sample blocks, so that the switch happens across many short blocks.
    Rig rig (48000.0, 1, 64);
    // A steady sine: the switch must not put a step into it beyond the sine's own slope.
    double phase = 0.0;
    // The phase is kept outside the lambda, so the sine continues across blocks and any step at a
    // block edge comes from processing.
    auto sineBlock = [&]
    {
        juce::AudioBuffer<float> b (1, 64);
        for (int i = 0; i < 64; ++i)
        {
            b.setSample (0, i, 0.5f * (float) std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
        }
        return b;
    };
    // previous also carries across blocks, so steps between the last sample of one block and the
    // first of the next are counted.
    float previous = 0.0f, largestStep = 0.0f, quietest = 1.0f;
    auto runBlocks = [&] (int count)
    {
        for (int k = 0; k < count; ++k)
        {
            const auto out = rig.run (sineBlock());
            for (int i = 0; i < 64; ++i)
            {
                const float y = out.getSample (0, i);
                largestStep = std::max (largestStep, std::abs (y - previous));
                previous = y;
            }
            // This holds the smallest block peak seen. A value under 0.01 shows that some block
            // fell inside the fade's silent gap.
            quietest = std::min (quietest, out.getMagnitude (0, 64));
        }
    };
    runBlocks (20);
    EXPECT_EQ (rig.p->getLatencySamples(), 0);

    rig.set (tsr::ParamId::latencyMode, 1.0f);
    // 60 blocks of 64 samples (80 ms at 48 kHz) must be enough for the fade out, the rebuild and
    // the fade in.
    runBlocks (60);
    EXPECT_TRUE (rig.p->isLowLatencyActive());
    EXPECT_EQ (rig.p->getLatencySamples(), 127);
    EXPECT_LT (quietest, 0.01f); // the output went through the fade's gap

    rig.set (tsr::ParamId::latencyMode, 0.0f);
    runBlocks (60);
    EXPECT_FALSE (rig.p->isLowLatencyActive());
    EXPECT_EQ (rig.p->getLatencySamples(), 0);

    // A 440 Hz sine at 0.5 moves at most 0.029 per sample; a click would be far larger.
    EXPECT_LT (largestStep, 0.04f);
}

TEST (AudioPath, EmptyBlocksAndOddBlockSizesWork)
{
    Rig rig;
    juce::AudioBuffer<float> empty (2, 0);
    // An empty block must leave both meters at their -60 dB start value.
    rig.p->processBlock (empty, rig.midi);
    EXPECT_EQ (rig.p->inputLevelDb.load(), -60.0f);
    EXPECT_EQ (rig.p->outputLevelDb.load(), -60.0f);

    rig.set (tsr::ParamId::strength, 100.0f);
    // Sizes go up to 4096, beyond the 512 the Rig was prepared for, and include sizes that are not
    // multiples of one another.
    for (int n : { 1, 7, 480, 4096, 3, 1000 })
    {
        const auto out = rig.run (rig.noise (2, n));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
    }
    EXPECT_GT (rig.p->inputLevelDb.load(), -30.0f);
}

TEST (AudioPath, ProcessBlockNeverAllocates)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0, 88200.0 })
    {
        SCOPED_TRACE (fs);
        // Prepared with a 4096-sample maximum to match the largest test block.
        Rig rig (fs, 2, 4096);
        rig.set (tsr::ParamId::strength, 80.0f);
        rig.set (tsr::ParamId::dereverbAmount, 50.0f);
        // All buffers are built before counting starts, so their allocations are not counted.
        std::vector<juce::AudioBuffer<float>> blocks;
        for (int n : { 0, 1, 7, 441, 480, 4096, 333, 64, 1024 })
            blocks.push_back (rig.noise (2, n));

        long allocations = 0;
        auto play = [&] (int rounds)
        {
            for (int r = 0; r < rounds; ++r)
                for (auto& b : blocks)
                {
                    // A new counter is made for each processBlock call and its count is added to
                    // the total. Any allocation made by a parameter change is therefore counted in
                    // the next call that acts on it.
                    tsr::test::AllocationCounter counter;
                    rig.p->processBlock (b, rig.midi);
                    allocations += counter.count();
                }
        };
        play (3);
        rig.set (tsr::ParamId::engineType, 1.0f); // CPU mode switch
        play (3);
        rig.p->deltaOn = true;
        play (2);
        rig.p->deltaOn = false;
        rig.set (tsr::ParamId::latencyMode, 1.0f); // latency switch: fade, FIR design, fade in
        play (6);
        rig.set (tsr::ParamId::engineType, 0.0f);
        play (2);
        rig.set (tsr::ParamId::latencyMode, 0.0f);
        play (6);
        rig.p->bypassOn = true;
        play (1);
        EXPECT_EQ (allocations, 0);
    }
}

TEST (AudioPath, OfflineRenderingFollowsTheWorkerHopByHop)
{
    // Offline mono with 480-sample blocks, so each block hands the worker whole hops.
    Rig rig (48000.0, 1, 480, true);
    for (int h = 0; h < 12; ++h)
        rig.run (rig.noise (1, 480));
    // Every pushed hop was analysed before the block went on.
    EXPECT_EQ (rig.p->getWorker().getPipeline().unread(), 0);
}
} // namespace
