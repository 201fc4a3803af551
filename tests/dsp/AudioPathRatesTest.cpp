// The whole path at 44.1 and 88.2 kHz against 48 kHz on the same noisy speech: the
// side-chain reaches the network through a resampler instead of a decimator, the
// hops are 441 or 882 host samples long, and the engines run at the host rate, yet
// the result must be the one heard at 48 kHz.

#include "analysis/InlineInference.h"
#include "dsp/AudioPath.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kSeconds = 4.0;
// Speech in two phrases; the rest (after the network's first half second) is noise only.
const std::vector<std::pair<double, double>> kPhrases = { { 0.8, 1.9 }, { 2.4, 3.5 } };
const std::vector<std::pair<double, double>> kNoiseOnly = { { 0.45, 0.75 }, { 1.95, 2.35 }, { 3.55, 3.95 } };
constexpr double kScoredFrom = 0.5;

struct Clip
{
    std::vector<float> clean, noisy;
};

// Voice plus pink noise at about 3 dB SNR, made at 48 kHz, band-limited to 20 kHz
// (as a recording that exists at 44.1 kHz is) and brought to fs by FFT, so that
// every rate hears the same sound.
Clip clipAt (double fs)
{
    const int n = (int) (kSeconds * 48000.0);
    auto noise = test::pinkNoise48k (n, 5);
    for (auto& x : noise)
        x *= 0.12f;
    Clip c;
    c.clean = test::resampleFrom48k (test::syntheticVoice48k (kSeconds, kPhrases), fs, 20000.0);
    noise = test::resampleFrom48k (noise, fs, 20000.0);
    c.noisy = c.clean;
    for (size_t i = 0; i < noise.size(); ++i)
        c.noisy[i] += noise[i];
    return c;
}

struct Scores
{
    double noiseRemovedDb = 0.0; // level drop over the noise-only stretches
    double siSdrDb = 0.0;        // output against the clean speech
    double inputSiSdrDb = 0.0;   // the noisy input against the clean speech
};

struct Mode
{
    const char* name;
    float engineType, latencyMode;
};
const Mode kModes[] = {
    { "low_cpu_zero", 0.0f, 0.0f },
    { "high_cpu_zero", 1.0f, 0.0f },
    { "low_cpu_low", 0.0f, 1.0f },
    { "high_cpu_low", 1.0f, 1.0f },
};

// The clip rendered at fs in mode m (mono, STRENGTH 100, offline, blocks of 512),
// lined up with the input again in LOW latency.
std::vector<float> render (const Clip& clip, double fs, const Mode& m, const std::vector<unsigned char>& weights)
{
    InlineInference link;
    link.reset (weights.data(), weights.size());
    AudioPath path (link);
    path.prepare (fs, 512, 1, m.latencyMode > 0.5f);
    auto c = AudioPath::Controls::fromParameters (100.0f, 1.0f, m.engineType, 0.0f, m.latencyMode);
    c.offline = true;

    std::vector<float> out = clip.noisy;
    for (int s = 0; s < (int) out.size(); s += 512)
    {
        float* io[] = { out.data() + s };
        path.process (io, 1, 1, std::min (512, (int) out.size() - s), c);
    }
    const int lag = path.status().latencySamples;
    out.erase (out.begin(), out.begin() + lag);
    out.resize (clip.noisy.size(), 0.0f);
    return out;
}

// Scores an output at fs against the clip at fs (the tail that LOW latency leaves
// empty is not scored).
Scores score (const std::vector<float>& out, const Clip& clip, double fs)
{
    Scores s;
    double inPower = 0.0, outPower = 0.0;
    for (const auto& [a, b] : kNoiseOnly)
        for (int i = (int) (a * fs); i < (int) (b * fs); ++i)
        {
            inPower += (double) clip.noisy[(size_t) i] * clip.noisy[(size_t) i];
            outPower += (double) out[(size_t) i] * out[(size_t) i];
        }
    s.noiseRemovedDb = 10.0 * std::log10 (inPower / outPower);
    const int from = (int) (kScoredFrom * fs), to = (int) (out.size() - fs * 0.01);
    s.siSdrDb = test::siSdrDb (out, clip.clean, from, to);
    s.inputSiSdrDb = test::siSdrDb (clip.noisy, clip.clean, from, to);
    return s;
}

TEST (AudioPathRates, FortyFourPointOneFamilySoundsLikeFortyEight)
{
    std::ifstream in (TSR_RESOURCES_DIR "/tsn1f.tsnw", std::ios::binary);
    const std::vector<unsigned char> weights { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    ASSERT_FALSE (weights.empty());

    const Clip clip48 = clipAt (48000.0);
    for (const Mode& m : kModes)
    {
        const auto out48 = render (clip48, 48000.0, m, weights);
        // Guards the comparison itself: the path must be doing real work at 48 kHz.
        const Scores own48 = score (out48, clip48, 48000.0);
        EXPECT_GT (own48.noiseRemovedDb, 6.0) << m.name;
        EXPECT_GT (own48.siSdrDb, own48.inputSiSdrDb) << m.name;
        for (double fs : { 44100.0, 88200.0 })
        {
            // The 48 kHz output is brought to fs and scored against the same clip there.
            const Clip clip = clipAt (fs);
            const Scores at48 = score (test::resampleFrom48k (out48, fs), clip, fs);
            const Scores s = score (render (clip, fs, m, weights), clip, fs);
            std::printf ("%-14s %6.1f kHz: noise removed %5.2f dB (48 kHz %5.2f), SI-SDR %5.2f dB (48 kHz %5.2f, "
                         "input %5.2f)\n",
                         m.name,
                         fs / 1000.0,
                         s.noiseRemovedDb,
                         at48.noiseRemovedDb,
                         s.siSdrDb,
                         at48.siSdrDb,
                         s.inputSiSdrDb);
            EXPECT_NEAR (s.noiseRemovedDb, at48.noiseRemovedDb, 1.0) << m.name << " at " << fs;
            EXPECT_NEAR (s.siSdrDb, at48.siSdrDb, 0.5) << m.name << " at " << fs;
        }
    }
}
} // namespace
} // namespace tsr
