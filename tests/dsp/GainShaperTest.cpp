#include "dsp/GainShaper.h"

#include "analysis/InferenceResult.h"
#include "dsp/TailSuppressor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tsr
{
namespace
{
constexpr float kLoudPeak = 0.2f; // a hop peak that counts as active speech

// A shaper with its tail suppressor, channel 0's gains and a record to feed it.
struct ShaperFixture
{
    GainShaper shaper;
    TailSuppressor tail;
    ChannelHopGains ch0;
    InferenceResult res;
    HopControls controls;
    float feedback[32];

    explicit ShaperFixture (GainEngine engine = GainEngine::low)
    {
        controls.engine = engine;
        controls.strengthNorm = 1.0f;
        controls.smoothMul = 1.0f;
        controls.drvNorm = 0.0f;
        setFeedback (1.0f);
        res.peak = kLoudPeak;
        res.voiceProb = 0.9f;
        shaper.reset();
    }

    void setModelGains (float g)
    {
        for (float& x : res.bandGains)
            x = g;
    }
    void setFeedback (float g)
    {
        for (float& x : feedback)
            x = g;
    }
    // Deep-filter result: bin k keeps ratio^2 of its reference power.
    void setDfRatio (int k, float ratio, float reference = 1.0f)
    {
        res.dfValid = 1;
        res.referencePower[k] = reference;
        res.processedPower[k] = ratio * ratio * reference;
        res.power[k] = reference;
    }
    void hop() { shaper.computeHopGains (res, controls, feedback, tail, ch0); }
    void hops (int n)
    {
        for (int i = 0; i < n; ++i)
            hop();
    }
};

const GainEngine kEngines[] = { GainEngine::low, GainEngine::high };
const char* name (GainEngine e) { return e == GainEngine::high ? "HIGH" : "LOW"; }
} // namespace

TEST (GainShaper, BinsMapToTheBandsThatHoldThem)
{
    const GainShaper shaper;
    // Bands 0..12 hold two bins each; bins 229..255 are the start of band 27.
    const int cases[][2] = {
        { 0, 0 }, { 1, 0 }, { 2, 1 }, { 25, 12 }, { 26, 13 }, { 228, 26 }, { 229, 27 }, { 255, 27 }
    };
    for (const auto& c : cases)
        EXPECT_EQ (shaper.bandOfBin (c[0]), c[1]) << "bin " << c[0];
}

// smooth_mul limits how fast a gain may come back; falls are immediate.
TEST (GainShaper, SmoothMulLimitsRecoveryAndLetsFallsThrough)
{
    struct Case
    {
        float smoothMul;
        float expected[4]; // band gains in the hops after the model jumps from 0.1 to 1
    };
    const Case cases[] = {
        { 4.0f, { 0.325f, 0.49375f, 0.6203125f, 0.715234375f } },
        { 2.0f, { 0.55f, 0.775f, 0.8875f, 0.94375f } },
        { 1.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 0.25f, { 1.0f, 1.0f, 1.0f, 1.0f } }, // below 1: no limit
    };
    for (GainEngine engine : kEngines)
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << name (engine) << " smoothMul " << c.smoothMul);
            ShaperFixture f (engine);
            f.controls.smoothMul = c.smoothMul;
            f.setModelGains (0.1f);
            f.hop();
            EXPECT_FLOAT_EQ (f.ch0.bandGains[10], 0.1f) << "a fall is immediate";
            f.setModelGains (1.0f);
            for (float want : c.expected)
            {
                f.hop();
                for (int b = 0; b < 32; ++b)
                    ASSERT_NEAR (f.ch0.bandGains[(size_t) b], want, 1e-6f) << "band " << b;
                EXPECT_FLOAT_EQ (f.ch0.heldBandGains[3], f.ch0.bandGains[3]);
                if (engine == GainEngine::high)
                {
                    for (int k = 0; k < 261; ++k)
                        ASSERT_NEAR (f.ch0.fineGains[(size_t) k], want, 1e-6f) << "fine gain " << k;
                    for (int k = 261; k < 264; ++k)
                        ASSERT_EQ (f.ch0.fineGains[(size_t) k], 1.0f);
                }
            }
            f.setModelGains (0.1f);
            f.hop();
            EXPECT_FLOAT_EQ (f.ch0.bandGains[10], 0.1f) << "a fall after a recovery is immediate";
        }
}

TEST (GainShaper, PauseGateStartsAtTheTwentiethQuietHop)
{
    for (GainEngine engine : kEngines)
    {
        SCOPED_TRACE (name (engine));
        ShaperFixture f (engine);
        f.res = InferenceResult {}; // what the worker publishes before its first hop: peak 0
        for (int hop = 1; hop <= 19; ++hop)
        {
            f.hop();
            ASSERT_EQ (f.shaper.state().pauseWeight, 0.0f) << "quiet hop " << hop;
            ASSERT_EQ (f.shaper.state().quietHops, hop);
        }
        f.hop(); // 20th
        EXPECT_NEAR (f.shaper.state().pauseWeight, 0.08f, 1e-6f);
        f.hops (26); // 46th
        EXPECT_LE (f.shaper.state().pauseWeight, 0.9f);
        f.hop(); // 47th
        EXPECT_GT (f.shaper.state().pauseWeight, 0.9f);

        // A long pause pulls unity model gains down to the gate's 0.2 ceiling.
        f.hops (100);
        for (int b = 0; b < 32; ++b)
            ASSERT_NEAR (f.ch0.bandGains[(size_t) b], 0.2f, 0.01f) << "band " << b;
        if (engine == GainEngine::high)
            for (int k = 0; k < 261; ++k)
                ASSERT_NEAR (f.ch0.fineGains[(size_t) k], 0.2f, 0.01f) << "fine gain " << k;

        // Speech comes back: CPU HIGH opens the gate at once, CPU LOW halves it per hop.
        const float before = f.shaper.state().pauseWeight;
        f.res.peak = kLoudPeak;
        f.hop();
        EXPECT_EQ (f.shaper.state().quietHops, 0);
        if (engine == GainEngine::high)
            EXPECT_EQ (f.shaper.state().pauseWeight, 0.0f);
        else
            EXPECT_FLOAT_EQ (f.shaper.state().pauseWeight, 0.5f * before);
    }
}

// What counts as speech (and so keeps the pause gate open): a peak of 0.1, a
// loud voiced hop with open middle bands for 8 hops, with CPU HIGH a peak 4 times
// above the tracked noise floor, or 3 hops near the reference level with some voice
// (above -44 dBFS while no reference has been set). The voiced cases run at
// -48 dBFS, below that floor, so that only the voiced-hop rule can hold the gate.
TEST (GainShaper, SpeechDetectionKeepsTheGateOpen)
{
    struct Case
    {
        const char* what;
        GainEngine engine;
        float peak, voiceProb, modelGain;
        int hops;
        int wantQuietHops;
    };
    const Case cases[] = {
        { "peak 0.1", GainEngine::low, 0.1f, 0.0f, 0.1f, 40, 0 },
        { "voiced, 7 hops", GainEngine::low, 0.004f, 0.9f, 1.0f, 7, 7 },
        { "voiced, 8 hops", GainEngine::low, 0.004f, 0.9f, 1.0f, 8, 0 },
        { "voice without open middle bands", GainEngine::low, 0.004f, 0.9f, 0.5f, 40, 40 },
        // A quiet talker in noise before any loud speech: the network hears a
        // voice but trims the middle bands; present from the third hop on.
        { "quiet voice at -26 dB, no reference yet", GainEngine::low, 0.05f, 0.9f, 0.5f, 40, 0 },
        { "quiet voice at -26 dB, no reference yet, CPU HIGH", GainEngine::high, 0.05f, 0.2f, 0.5f, 40, 0 },
        { "noise at -26 dB without voice", GainEngine::low, 0.05f, 0.05f, 0.5f, 40, 40 },
        { "below 0.00126 is never loud", GainEngine::low, 0.0012f, 0.9f, 1.0f, 40, 40 },
        // CPU HIGH takes a steady level for speech until the noise floor jumps to
        // it after 30 hops above twice the floor.
        { "steady level, CPU HIGH", GainEngine::high, 0.01f, 0.0f, 1.0f, 40, 10 },
        { "steady level, CPU LOW", GainEngine::low, 0.01f, 0.0f, 1.0f, 40, 40 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShaperFixture f (c.engine);
        f.res.peak = c.peak;
        f.res.voiceProb = c.voiceProb;
        f.setModelGains (c.modelGain);
        f.hops (c.hops);
        EXPECT_EQ (f.shaper.state().quietHops, c.wantQuietHops);
    }

    // After loud speech has set the reference (peak 0.2 = -14 dB, threshold
    // -34 dB) and a silent hop, a quieter talker at -26 dB with a little voice
    // counts from the third hop on.
    ShaperFixture f;
    f.hops (10);
    f.res.peak = 0.0f;
    f.hop();
    f.res.peak = 0.05f;
    f.res.voiceProb = 0.2f;
    f.setModelGains (0.5f);
    f.hops (2);
    EXPECT_EQ (f.shaper.state().quietHops, 3);
    f.hop();
    EXPECT_EQ (f.shaper.state().quietHops, 0);
    EXPECT_TRUE (f.shaper.state().speechActive);
}

TEST (GainShaper, ResetRestoresTheTableValuesAndKeepsVoicePresence)
{
    ShaperFixture f;
    f.res.peak = 0.0f;
    f.hops (60);
    f.res.peak = kLoudPeak;
    f.hops (3);
    GainShaperState& s = f.shaper.state();
    const float presence = s.voicePresence;
    ASSERT_TRUE (s.refValid);
    f.shaper.reset();
    EXPECT_EQ (s.noiseFloor, 0.001f);
    EXPECT_EQ (s.floorCount, 0);
    EXPECT_EQ (s.quietHops, 0);
    EXPECT_EQ (s.voicedHops, 0);
    EXPECT_EQ (s.pauseWeight, 0.0f);
    EXPECT_FALSE (s.pauseSmoothedReady);
    EXPECT_EQ (s.refLevelDb, 0.0f);
    EXPECT_FALSE (s.refValid);
    for (float db : s.peakRingDb)
        EXPECT_EQ (db, 0.0f);
    EXPECT_EQ (s.peakRingIndex, 0);
    EXPECT_EQ (s.presentHops, 0);
    EXPECT_EQ (s.voicePresence, presence);
}

// STRENGTH 0 makes every gain exactly 1, whatever the model, the deep filter,
// the feedback detector, DEREVERB or smooth_mul say.
TEST (GainShaper, StrengthZeroGivesExactUnity)
{
    for (GainEngine engine : kEngines)
        for (float peak : { 0.0f, kLoudPeak })
        {
            SCOPED_TRACE (testing::Message() << name (engine) << " peak " << peak);
            ShaperFixture f (engine);
            f.controls.strengthNorm = 0.0f;
            f.controls.drvNorm = 1.0f;
            f.controls.smoothMul = 4.0f;
            f.res.peak = peak;
            f.setModelGains (0.01f);
            for (int k = 0; k < 256; ++k)
                f.setDfRatio (k, 0.05f);
            f.setFeedback (0.2f);
            for (int hop = 0; hop < 60; ++hop)
            {
                f.res.power[100] = hop % 2 ? 1.0f : 0.0f; // would drive the tail suppressor
                f.hop();
                for (int b = 0; b < 32; ++b)
                    ASSERT_EQ (f.ch0.bandGains[(size_t) b], 1.0f) << "hop " << hop << " band " << b;
                if (engine == GainEngine::high)
                    for (int k = 0; k < 264; ++k)
                        ASSERT_EQ (f.ch0.fineGains[(size_t) k], 1.0f) << "hop " << hop << " fine gain " << k;
            }
            EXPECT_EQ (f.tail.binGain (100), 1.0f) << "the tail suppressor does not run at STRENGTH 0";
        }
}

TEST (GainShaper, StrengthIsAnExponentOnTheGains)
{
    for (GainEngine engine : kEngines)
        for (float strength : { 0.25f, 0.5f, 0.999f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << name (engine) << " strength " << strength);
            ShaperFixture f (engine);
            f.controls.strengthNorm = strength;
            f.setModelGains (0.25f);
            f.hop();
            const float want = strength < 0.999f ? std::pow (0.25f, strength) : 0.25f;
            EXPECT_FLOAT_EQ (f.ch0.bandGains[20], want);
            if (engine == GainEngine::high)
                EXPECT_FLOAT_EQ (f.ch0.fineGains[100], want);
        }
}

// CPU LOW holds bands at 0.05 (-26 dB) unless the feedback detector flags them
// (its gain below 0.98); CPU HIGH has no such floor.
TEST (GainShaper, CpuLowFloorExceptInFeedbackBands)
{
    struct Case
    {
        GainEngine engine;
        float modelGain;
        float feedback; // detector gain of bands 5 and 20
        float wantPlain;
        float wantFeedbackBand;
    };
    const Case cases[] = {
        { GainEngine::low, 0.0f, 0.2f, 0.05f, 0.0001f * 0.2f },
        { GainEngine::low, 0.0f, 0.979f, 0.05f, 0.0001f * 0.979f },
        { GainEngine::low, 0.0f, 0.98f, 0.05f, 0.05f },
        { GainEngine::low, 0.03f, 1.0f, 0.05f, 0.05f },
        { GainEngine::low, 0.15f, 0.2f, 0.15f, 0.15f * 0.2f },
        { GainEngine::high, 0.0f, 0.2f, 0.0001f, 0.0001f * 0.2f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << name (c.engine) << " model " << c.modelGain << " feedback " << c.feedback);
        ShaperFixture f (c.engine);
        f.setModelGains (c.modelGain);
        f.feedback[5] = f.feedback[20] = c.feedback;
        f.hop();
        ASSERT_EQ (f.shaper.state().voicePresence, 0.0f) << "no voice: the feedback stage acts in full";
        for (int b = 0; b < 32; ++b)
        {
            const float want = (b == 5 || b == 20) ? c.wantFeedbackBand : c.wantPlain;
            EXPECT_NEAR (f.ch0.bandGains[(size_t) b], want, want * 1e-5f) << "band " << b;
        }
    }
}

// The feedback cut scales with STRENGTH up to 3 and is held off where the voice is.
TEST (GainShaper, FeedbackCutFollowsStrengthAndVoiceProtection)
{
    struct Case
    {
        float strength;
        float modelGain;
        float want; // band 10 with detector gain 0.2
    };
    const Case cases[] = {
        { 1.0f, 0.1f, 0.1f * 0.2f },                                    // full depth
        { 0.3f, 0.1f, std::pow (0.1f, 0.3f) * 0.2f },                   // full depth from STRENGTH 3
        { 0.15f, 0.1f, std::pow (0.1f, 0.15f) * (1.0f - 0.8f * 0.5f) }, // half depth
        { 1.0f, 1.0f, 1.0f },                                           // voice everywhere: protected
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "strength " << c.strength << " model " << c.modelGain);
        ShaperFixture f (GainEngine::high);
        f.controls.strengthNorm = c.strength;
        f.setModelGains (c.modelGain);
        f.feedback[10] = 0.2f;
        f.hop();
        EXPECT_NEAR (f.ch0.bandGains[10], c.want, 1e-5f);
        EXPECT_NEAR (f.ch0.fineGains[20], c.want, 1e-5f) << "bin 20 lies in band 10";
        EXPECT_NEAR (f.ch0.bandGains[12], std::pow (c.modelGain, c.strength < 0.999f ? c.strength : 1.0f), 1e-5f);
    }
}

TEST (GainShaper, DeepFilterRatiosRefineTheModelGains)
{
    ShaperFixture f (GainEngine::high);
    f.setModelGains (0.9f);
    f.res.bandGains[1] = 0.0f;
    f.setDfRatio (6, 0.5f); // band 3 = bins 6, 7: both at 0.5
    f.setDfRatio (7, 0.5f);
    f.setDfRatio (8, 0.2f, 3.0f); // band 4 = bins 8, 9: power-weighted
    f.setDfRatio (9, 0.4f, 1.0f);
    f.setDfRatio (10, 2.0f); // band 5: a boost is capped at 1
    f.setDfRatio (11, 2.0f);
    f.res.referencePower[2] = f.res.referencePower[3] = 0.0f; // band 1: no reference
    f.setDfRatio (240, 0.5f);                                 // band 27 reaches past bin 255: model gain
    f.hop();

    EXPECT_FLOAT_EQ (f.ch0.bandGains[3], 0.5f);
    EXPECT_FLOAT_EQ (f.ch0.bandGains[4], std::sqrt ((0.04f * 3.0f + 0.16f) / 4.0f));
    EXPECT_FLOAT_EQ (f.ch0.bandGains[5], 1.0f);
    EXPECT_NEAR (f.ch0.bandGains[1], 0.0001f, 1e-9f) << "the -80 dB floor";
    EXPECT_FLOAT_EQ (f.ch0.bandGains[27], 0.9f);

    EXPECT_FLOAT_EQ (f.ch0.fineGains[8], 0.2f) << "fine gains follow each bin";
    EXPECT_FLOAT_EQ (f.ch0.fineGains[9], 0.4f);
    EXPECT_FLOAT_EQ (f.ch0.fineGains[10], 1.0f);
    EXPECT_FLOAT_EQ (f.ch0.fineGains[240], 0.5f);
    EXPECT_FLOAT_EQ (f.ch0.fineGains[200], 0.9f) << "a bin without reference power: min(1, model gain)";
    EXPECT_FLOAT_EQ (f.ch0.fineGains[256], 0.9f) << "band 27 lies beyond the deep-filtered bins";
}

// While the pause gate is open less than half, the two lowest fine gains stay
// at least half of the larger of bins 2 and 3.
TEST (GainShaper, HighCpuBinsZeroAndOneFloor)
{
    struct Case
    {
        float bin0, bin1, bin2, bin3;
        float want0, want1;
    };
    const Case cases[] = {
        { 0.01f, 0.02f, 0.8f, 0.6f, 0.4f, 0.4f },
        { 0.01f, 0.7f, 0.3f, 0.6f, 0.3f, 0.7f },
        { 0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bin0 << " " << c.bin1 << " " << c.bin2 << " " << c.bin3);
        ShaperFixture f (GainEngine::high);
        f.setDfRatio (0, c.bin0);
        f.setDfRatio (1, c.bin1);
        f.setDfRatio (2, c.bin2);
        f.setDfRatio (3, c.bin3);
        f.hop();
        EXPECT_FLOAT_EQ (f.ch0.fineGains[0], c.want0);
        EXPECT_FLOAT_EQ (f.ch0.fineGains[1], c.want1);
    }

    // With the gate more than half closed the floor no longer applies.
    ShaperFixture f (GainEngine::high);
    f.setDfRatio (0, 0.01f);
    f.setDfRatio (1, 0.01f);
    f.setDfRatio (2, 1.0f);
    f.setDfRatio (3, 1.0f);
    f.res.peak = 0.0f;
    f.res.voiceProb = 0.0f;
    f.hops (60);
    ASSERT_GE (f.shaper.state().pauseWeight, 0.5f);
    EXPECT_LT (f.ch0.fineGains[0], 0.5f * std::max (f.ch0.fineGains[2], f.ch0.fineGains[3]));
}

TEST (GainShaper, MidBandLevelFollowsTheMiddleBands)
{
    struct Case
    {
        GainEngine engine;
        float want[3];
    };
    // Bands 6..17 carry deep-filter ratio 0.5 and model gain 1: CPU LOW weighs the
    // per-bin ratios, CPU HIGH takes the model gains. Rises move half the way.
    const Case cases[] = {
        { GainEngine::low, { 0.25f, 0.375f, 0.4375f } },
        { GainEngine::high, { 0.5f, 0.75f, 0.875f } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (name (c.engine));
        ShaperFixture f (c.engine);
        for (int k = 12; k < 58; ++k)
            f.setDfRatio (k, 0.5f);
        for (float want : c.want)
        {
            f.hop();
            EXPECT_NEAR (f.ch0.midBandLevel, want, 1e-5f);
        }
    }
}

// After a loud hop the tail suppressor lowers the band gains while the power
// stays below its decaying envelope; DEREVERB 0 leaves them alone.
TEST (GainShaper, DereverbLowersTheTail)
{
    for (GainEngine engine : kEngines)
        for (float drv : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << name (engine) << " drv " << drv);
            ShaperFixture f (engine);
            f.controls.drvNorm = drv;
            f.res.voiceProb = 0.0f;
            for (float& p : f.res.power)
                p = 1.0f;
            f.hop();
            for (float& p : f.res.power)
                p = 0.01f;
            f.hops (3);
            if (drv == 0.0f)
            {
                EXPECT_FLOAT_EQ (f.ch0.bandGains[20], 1.0f);
            }
            else
            {
                EXPECT_NEAR (f.ch0.bandGains[20], f.tail.binGain (300), 1e-5f);
                EXPECT_LT (f.ch0.bandGains[20], 0.5f);
                if (engine == GainEngine::high)
                    EXPECT_NEAR (f.ch0.fineGains[100], f.tail.binGain (100), 1e-5f);
            }
        }
}

// A damaged record (non-finite words, negative powers) must not reach the engines.
TEST (GainShaper, DamagedRecordGivesFiniteGains)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (GainEngine engine : kEngines)
        for (float bad : { nan, inf, -inf, -1.0f })
        {
            SCOPED_TRACE (testing::Message() << name (engine) << " value " << bad);
            ShaperFixture f (engine);
            f.controls.drvNorm = 0.5f;
            f.controls.strengthNorm = 0.7f;
            for (int k = 0; k < 256; ++k)
                f.setDfRatio (k, 0.5f);
            f.res.bandGains[4] = bad;
            f.res.power[10] = bad;
            f.res.processedPower[12] = bad;
            f.res.referencePower[14] = bad;
            f.res.voiceProb = bad;
            f.res.peak = bad;
            f.hops (3);
            for (float g : f.ch0.bandGains)
                ASSERT_TRUE (std::isfinite (g) && g >= 0.0f && g <= 1.0f) << g;
            for (float g : f.ch0.fineGains)
                ASSERT_TRUE (std::isfinite (g) && g >= 0.0f && g <= 1.0f) << g;
            ASSERT_TRUE (std::isfinite (f.ch0.midBandLevel));
            ASSERT_TRUE (std::isfinite (f.ch0.smoothedVoice));
        }

    ShaperFixture f;
    f.controls.strengthNorm = nan;
    f.controls.smoothMul = nan;
    f.controls.drvNorm = nan;
    f.setModelGains (0.1f);
    f.hop();
    EXPECT_EQ (f.ch0.bandGains[20], 1.0f) << "a non-finite STRENGTH counts as 0";
}

// Every stage active (exponent, pause gate, dereverb, feedback, deep filter)
// and no heap allocation on the way.
TEST (GainShaper, HopsNeverAllocate)
{
    for (GainEngine engine : kEngines)
    {
        SCOPED_TRACE (name (engine));
        ShaperFixture f (engine);
        f.controls.strengthNorm = 0.5f;
        f.controls.drvNorm = 0.5f;
        f.controls.smoothMul = 4.0f;
        f.feedback[7] = 0.3f;
        for (int k = 0; k < 256; ++k)
            f.setDfRatio (k, 0.5f);
        test::AllocationCounter counter;
        for (int hop = 0; hop < 100; ++hop)
        {
            f.res.peak = hop < 50 ? kLoudPeak : 0.0f;
            f.setModelGains (hop % 3 == 0 ? 0.2f : 0.9f);
            f.hop();
        }
        EXPECT_EQ (counter.count(), 0);
    }
}
} // namespace tsr
