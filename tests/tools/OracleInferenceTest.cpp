// The oracle link of the evaluation renderer: its gains must be the ideal mask of
// the reference at the analyser's framing, and the audio path must carry them.

#include "oracle/OracleInference.h"
#include "analysis/Framing.h"
#include "dsp/AudioPath.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tsr
{
namespace
{
constexpr int hop = framing::hop;

std::vector<float> sine (int n, double hz, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979 * hz * i / 48000.0);
    return x;
}

std::vector<float> plus (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// Pushes the noisy clip and returns every hop's result.
std::vector<InferenceResult>
    analyse (const std::vector<float>& noisy, const std::vector<float>& clean, int leadHops = 0)
{
    OracleInference::Options options;
    options.leadHops = leadHops;
    OracleInference link (clean, options, noisy);
    std::vector<InferenceResult> hops;
    for (float x : noisy)
        if (link.pushSample (x))
        {
            hops.emplace_back();
            link.readLatestResult (hops.back());
        }
    return hops;
}

double rms (const std::vector<float>& x, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (s / (to - from));
}
} // namespace

TEST (OracleInference, BandGainsAreTheIdealMaskOfTheReference)
{
    const int n = 40 * hop;
    // Noise bursts that start and stop off the hop grid: clean == noisy must give
    // unity gains in every hop, which only holds when the reference is read at the
    // same sample positions as the pushed side-chain.
    auto bursts = test::whiteNoise (n, 7, 0.3f);
    for (int i = 0; i < n; ++i)
        if ((i / 1337) % 2 == 1)
            bursts[(size_t) i] = 0.0f;
    const auto low = sine (n, 500.0, 0.2f);   // band of 500 Hz
    const auto high = sine (n, 8000.0, 0.2f); // band of 8 kHz
    const std::vector<float> silence ((size_t) n, 0.0f);

    struct Case
    {
        std::string name;
        std::vector<float> noisy, clean;
        int band;
        float lo, hi; // expected range of the band's gain in every hop from the third
    };
    const ErbBandLayout layout;
    const int band500 = layout.bandOfBin (10), band8k = layout.bandOfBin (160);
    const std::vector<Case> cases {
        { "clean input, every band", bursts, bursts, -1, 0.9999f, 1.0f },
        { "noise only, every band", bursts, silence, -1, 0.0f, 1e-6f },
        { "speech band of a mix", plus (low, high), low, band500, 0.97f, 1.0f },
        { "noise band of a mix", plus (low, high), low, band8k, 0.0f, 0.02f },
    };
    for (const auto& c : cases)
    {
        const auto hops = analyse (c.noisy, c.clean);
        ASSERT_EQ ((int) hops.size(), n / hop) << c.name;
        for (size_t h = 2; h < hops.size(); ++h)
            for (int b = 0; b < framing::bands; ++b)
            {
                if (c.band >= 0 && b != c.band)
                    continue;
                bool silentBand = true;
                for (int k = layout.start[(size_t) b]; k < layout.start[(size_t) b + 1]; ++k)
                    silentBand = silentBand && hops[h].power[k] <= 1e-30f;
                if (silentBand)
                    continue; // a band with no power keeps unity
                EXPECT_GE (hops[h].bandGains[b], c.lo) << c.name << ", hop " << h << ", band " << b;
                EXPECT_LE (hops[h].bandGains[b], c.hi) << c.name << ", hop " << h << ", band " << b;
            }
    }
}

TEST (OracleInference, LeadHopsHandOverTheResultOfALaterHop)
{
    // Speech starting and noise changing off the hop grid, so that every hop differs.
    const int n = 30 * hop;
    auto speech = sine (n, 700.0, 0.2f);
    for (int i = 0; i < 7000; ++i)
        speech[(size_t) i] = 0.0f;
    auto noise = test::whiteNoise (n, 11, 0.05f);
    for (int i = 0; i < n; ++i)
        noise[(size_t) i] *= 1.0f + 0.9f * (float) std::sin (i / 900.0);
    const auto noisy = plus (speech, noise);

    const auto now = analyse (noisy, speech);
    for (const int lead : { 1, 2 })
    {
        const auto ahead = analyse (noisy, speech, lead);
        for (size_t h = 0; h + (size_t) lead < now.size(); ++h)
            for (int b = 0; b < framing::bands; ++b)
                EXPECT_FLOAT_EQ (ahead[h].bandGains[b], now[h + (size_t) lead].bandGains[b])
                    << "lead " << lead << ", hop " << h << ", band " << b;
    }
}

TEST (OracleInference, VoiceProbabilityAndDeepFilterRatiosFollowTheReference)
{
    const int n = 20 * hop;
    const auto noise = test::whiteNoise (n, 3, 0.01f);
    const auto voice = sine (n, 1000.0, 0.3f);
    const std::vector<float> silence ((size_t) n, 0.0f);

    const auto speechHops = analyse (plus (voice, noise), voice);
    const auto pauseHops = analyse (noise, silence);
    const ErbBandLayout layout;
    for (size_t h = 2; h < speechHops.size(); ++h)
    {
        EXPECT_FLOAT_EQ (speechHops[h].voiceProb, 1.0f) << "hop " << h;
        EXPECT_FLOAT_EQ (pauseHops[h].voiceProb, 0.0f) << "hop " << h;
        // The band ratio the gain computation forms from the powers is the band gain.
        for (int b = 0; layout.start[(size_t) b + 1] <= framing::dfBins; ++b)
        {
            double p = 0.0, r = 0.0;
            for (int k = layout.start[(size_t) b]; k < layout.start[(size_t) b + 1]; ++k)
            {
                p += speechHops[h].processedPower[k];
                r += speechHops[h].referencePower[k];
            }
            EXPECT_NEAR (std::sqrt (p / r), speechHops[h].bandGains[b], 1e-4) << "hop " << h << ", band " << b;
        }
    }
}

// With perfect gains the path keeps clean speech and removes noise without speech,
// in all four engine and latency combinations.
TEST (OracleInference, ThePathKeepsCleanSpeechAndRemovesPureNoise)
{
    const int n = 48000 * 3;
    const auto voice = test::syntheticVoice48k (3.0, { { 0.2, 2.8 } });
    const auto noise = test::pinkNoise48k (n, 5);
    const std::vector<float> silence ((size_t) n, 0.0f);

    struct Mode
    {
        const char* name;
        bool lowLatency;
        float cpu;
        double minNoiseDropDb; // CPU LOW floors every band at -26 dB
    };
    for (const Mode m : { Mode { "ZERO LOW", false, 0.0f, 20.0 },
                          Mode { "ZERO HIGH", false, 1.0f, 30.0 },
                          Mode { "LOW LOW", true, 0.0f, 20.0 },
                          Mode { "LOW HIGH", true, 1.0f, 30.0 } })
    {
        auto render = [&] (const std::vector<float>& in, const std::vector<float>& clean)
        {
            OracleInference link (clean, {});
            AudioPath path (link);
            path.prepare (48000.0, 512, 1, m.lowLatency);
            auto c = AudioPath::Controls::fromParameters (100.0f, 1.0f, m.cpu, 0.0f, m.lowLatency ? 1.0f : 0.0f);
            c.offline = true;
            std::vector<float> y (in);
            for (int s = 0; s < n; s += 512)
            {
                float* ch = y.data() + s;
                path.process (&ch, 1, 1, std::min (512, n - s), c);
            }
            return y;
        };
        const auto cleanOut = render (voice, voice);
        const auto noiseOut = render (noise, silence);
        const int from = 24000, to = 120000; // inside the phrase
        const double keptDb = 20.0 * std::log10 (rms (cleanOut, from, to) / rms (voice, from, to));
        const double droppedDb = 20.0 * std::log10 (rms (noise, from, to) / rms (noiseOut, from, to));
        EXPECT_NEAR (keptDb, 0.0, 0.5) << m.name;
        EXPECT_GE (droppedDb, m.minNoiseDropDb) << m.name;
    }
}
} // namespace tsr
