#include "dsp/OnsetGuard.h"

#include "analysis/ErbBandLayout.h"
#include "dsp/AudioPath.h"
#include "dsp/FeedbackDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Rng
{
    uint32_t state = 987654u;
    float next() // uniform in -1..1
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// Noise of a chosen colour: white, or brown-ish (integrated, leaky) for a
// rumble whose level varies slowly, as traffic and wind do.
struct Noise
{
    Rng rng;
    bool brown = false;
    float y = 0.0f;
    float next()
    {
        const float w = rng.next();
        if (! brown)
            return w;
        y = 0.995f * y + 0.1f * w;
        return y;
    }
};

// The detector and the guard as the audio path runs them.
struct GuardRig
{
    FeedbackDetector detector;
    OnsetGuard guard;
    std::array<float, 32> noFeedbackCut {};

    explicit GuardRig (double fs)
    {
        detector.init (fs, ErbBandLayout {}.upperHz.data());
        guard.prepare (fs);
    }
    // One sample; the detector's own feedback gains unless cut is given.
    bool step (float x, const float* cut = nullptr)
    {
        detector.process (x);
        return guard.advance (detector.fastEnvelopes(), cut != nullptr ? cut : detector.bandGains());
    }
};

double centreHz (int b)
{
    const ErbBandLayout layout;
    const double lo = b == 0 ? 0.0 : (double) layout.upperHz[(size_t) b - 1];
    return 0.5 * (lo + (double) layout.upperHz[(size_t) b]);
}

// Steady noise never opens a band once the floor has formed, at any level or rate.
TEST (OnsetGuard, SteadyNoiseKeepsEveryBandShut)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (bool brown : { false, true })
            for (float level : { 0.001f, 0.03f, 0.5f })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, brown " << brown << ", level " << level);
                GuardRig rig (fs);
                Noise noise;
                noise.brown = brown;
                long openBandChecks = 0, checks = 0;
                const int n = (int) (fs * 6.0);
                for (int i = 0; i < n; ++i)
                {
                    rig.step (level * noise.next());
                    if (i > (int) fs && (i % rig.guard.checkInterval()) == 0)
                    {
                        ++checks;
                        for (int b = 0; b < 32; ++b)
                            openBandChecks += rig.guard.isOpen (b) ? 1 : 0;
                    }
                }
                EXPECT_LT ((double) openBandChecks / (double) (checks * 32), 0.005);
            }
}

// A tone that fades in over 5 ms, far above the noise in its band, opens that band
// within three checks, once: the steady tone lets the band close again after the
// hold and the release. Bands open where the new sound rises well above the noise: in white noise
// the narrow low bands carry little noise, so the tone's skirt opens the bands
// below it too, while the widest bands at the top, full of noise, stay shut.
TEST (OnsetGuard, AToneOnsetOpensItsBandOnceButNotTheNoisyBandsFarAbove)
{
    const double fs = 48000.0;
    for (int band : { 4, 12, 22 })
    {
        SCOPED_TRACE (band);
        GuardRig rig (fs);
        Noise noise;
        const int onset = (int) fs;
        const int interval = rig.guard.checkInterval();
        int opened = -1, closed = -1;
        bool othersOpened = false;
        for (int i = 0; i < 2 * onset; ++i)
        {
            const double t = (double) (i - onset) / fs;
            const double fade = t < 0.0 ? 0.0 : t < 0.005 ? 0.5 - 0.5 * std::cos (kPi * t / 0.005) : 1.0;
            const float tone = (float) (0.3 * fade * std::sin (2.0 * kPi * centreHz (band) * t));
            rig.step (0.01f * noise.next() + tone);
            if (opened < 0 && rig.guard.isOpen (band))
                opened = i;
            if (opened >= 0 && closed < 0 && ! rig.guard.isOpen (band))
                closed = i;
            if (i == onset + 4 * interval) // the tone is in full
                for (int b = 30; b < 32; ++b)
                    othersOpened |= rig.guard.isOpen (b);
        }
        ASSERT_GE (opened, onset);
        EXPECT_LE (opened - onset, 3 * interval);
        ASSERT_GT (closed, opened) << "a steady tone holds the band open";
        // Hold, then the release from 1 down past kClosed.
        const int releaseChecks =
            (int) std::ceil (std::log (OnsetGuard::kClosed) / std::log (OnsetGuard::kReleasePerCheck));
        EXPECT_LE (closed - opened, (OnsetGuard::kHoldChecks + releaseChecks + 4) * interval);
        EXPECT_FALSE (othersOpened) << "the top bands, where the white noise dominates the tone's skirt, stayed shut";
    }
}

// Where the feedback detector cuts, the guard never opens, even at a clear onset.
TEST (OnsetGuard, BandsUnderFeedbackCutStayShut)
{
    const double fs = 48000.0;
    const int band = 12;
    GuardRig rig (fs);
    std::array<float, 32> cut;
    cut.fill (1.0f);
    cut[(size_t) band] = 0.5f;
    Noise noise;
    bool opened = false, neighbourOpened = false;
    for (int i = 0; i < (int) (1.2 * fs); ++i)
    {
        const double t = (double) i / fs;
        const float tone = i >= (int) fs ? 0.3f * (float) std::sin (2.0 * kPi * centreHz (band) * t) : 0.0f;
        rig.step (0.01f * noise.next() + tone, cut.data());
        opened |= rig.guard.isOpen (band);
        neighbourOpened |= rig.guard.isOpen (band - 1) || rig.guard.isOpen (band + 1);
    }
    EXPECT_FALSE (opened);
    EXPECT_TRUE (neighbourOpened) << "the tone's skirt still opens the free neighbours";
}

// Open bands raise their band gain and the fine gains of their bins to the guard
// gain (1 while held); nothing else moves.
TEST (OnsetGuard, ApplyRaisesOnlyTheOpenBandsGains)
{
    const double fs = 48000.0;
    const int band = 12;
    GuardRig rig (fs);
    Noise noise;
    for (int i = 0; i < (int) fs + 2 * rig.guard.checkInterval() + 1; ++i)
    {
        const double t = (double) i / fs;
        const float tone = i >= (int) fs ? 0.3f * (float) std::sin (2.0 * kPi * centreHz (band) * t) : 0.0f;
        rig.step (0.01f * noise.next() + tone);
    }
    ASSERT_EQ (rig.guard.guardGain (band), 1.0f);

    const GainShaper shaper;
    std::array<float, 32> g;
    std::array<float, framing::fineGains> f;
    g.fill (0.1f);
    f.fill (0.1f);
    rig.guard.apply (g.data(), f.data(), shaper.bandOfBins());
    for (int b = 0; b < 32; ++b)
        EXPECT_EQ (g[(size_t) b], std::max (0.1f, rig.guard.guardGain (b))) << "band " << b;
    for (int k = 0; k < framing::dfBins; ++k)
        EXPECT_EQ (f[(size_t) k], std::max (0.1f, rig.guard.guardGain (shaper.bandOfBin (k)))) << "bin " << k;
    for (int k = framing::dfBins + 5; k < framing::fineGains; ++k)
        EXPECT_EQ (f[(size_t) k], 0.1f);
}

// A link whose network keeps every band at -26 dB, as a network holds a pause,
// one hop after another.
class ClosedLink final : public InferenceLink
{
public:
    void setControls (const ModelControls&) noexcept override {}
    bool pushSample (float) noexcept override
    {
        if (++pushed < framing::hop)
            return false;
        pushed = 0;
        return true;
    }
    void waitForWorker() noexcept override {}
    void readLatestResult (InferenceResult& r) const noexcept override
    {
        r.setInitial();
        for (float& g : r.bandGains)
            g = 0.05f;
        r.voiceProb = 0.0f;
        r.peak = 0.01f;
    }

private:
    int pushed = 0;
};

// Through the whole path: a broadband burst after a noisy pause comes through its
// first 20 ms nearly whole with the guard, and 20 dB down without it, on every
// engine. After the hold and the release the network's gains rule again.
TEST (OnsetGuard, TheWholePathLetsAnOnsetThroughBeforeTheNetworkCatchesUp)
{
    const double fs = 48000.0;
    const int onset = (int) (1.0 * fs) + 173; // not on a hop boundary
    const int n = onset + (int) (0.2 * fs);
    std::vector<float> in ((size_t) n);
    Noise noise, burst;
    burst.rng.state = 4242u;
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = 0.003f * noise.next() + (i >= onset ? 0.2f * burst.next() : 0.0f);

    auto energyDb = [] (const std::vector<float>& x, int from, int to)
    {
        double e = 0.0;
        for (int i = from; i < to; ++i)
            e += (double) x[(size_t) i] * x[(size_t) i];
        return 10.0 * std::log10 (e + 1e-30);
    };
    const int first20ms = (int) (0.02 * fs);
    const double inOnset = energyDb (in, onset, onset + first20ms);
    const double inLater = energyDb (in, onset + 6 * first20ms, onset + 7 * first20ms);

    for (float engine : { 0.0f, 1.0f })
        for (float latency : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "engine " << engine << ", latency " << latency);
            double onsetDb[2], laterDb[2];
            for (bool guard : { false, true })
            {
                auto c = AudioPath::Controls::fromParameters (100.0f, 1.0f, engine, 0.0f, latency);
                c.onsetGuard = guard;
                auto render = [&] (int block, int& lag)
                {
                    ClosedLink link;
                    AudioPath path (link);
                    path.prepare (fs, block, 1, latency > 0.5f);
                    std::vector<float> out = in;
                    for (int s = 0; s < n; s += block)
                    {
                        float* io[] = { out.data() + s };
                        path.process (io, 1, 1, std::min (block, n - s), c);
                    }
                    lag = path.status().latencySamples;
                    return out;
                };
                int lag = 0;
                const auto out = render (512, lag);
                if (guard) // the guard's gains take effect at their own sample whatever the blocks
                    EXPECT_TRUE (render (37, lag) == out);
                onsetDb[guard] = energyDb (out, onset + lag, onset + lag + first20ms) - inOnset;
                laterDb[guard] = energyDb (out, onset + lag + 6 * first20ms, onset + lag + 7 * first20ms) - inLater;
            }
            EXPECT_LT (onsetDb[false], -18.0);
            EXPECT_GT (onsetDb[true] - onsetDb[false], 15.0);
            EXPECT_LT (laterDb[true] - laterDb[false], 3.0)
                << "the network's gains rule after the hold and the release";
        }
}
} // namespace
} // namespace tsr
