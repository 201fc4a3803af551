#include "dsp/PeakingCascadeFilterBank.h"

#include "dsp/CascadeKernels.h"
#include "dsp/CascadePowerMean.h"

#include "analysis/ErbBandLayout.h"
#include "support/AllocationCounter.h"
#include "support/BandGainVectors.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tsr
{
namespace
{
using Mode = PeakingCascadeFilterBank::Mode;

using test::whiteNoise;

struct CascadeFixture : ::testing::Test
{
    ErbBandLayout layout;
    std::vector<float> unity = std::vector<float> (264, 1.0f);

    void prepare (PeakingCascadeFilterBank& bank, double fs)
    {
        bank.init (fs, layout.upperHz.data());
        bank.setReleaseMs (8.0f, fs);
    }

    // Gain (dB) of a settled bank for a sine at freqHz.
    static double measuredGainDb (PeakingCascadeFilterBank& bank, double fs, double freqHz)
    {
        return test::steadyStateGainDb ([&] (float x) { return bank.process (x); }, fs, freqHz);
    }
};
} // namespace

TEST_F (CascadeFixture, UnityGainsReturnTheInputExactlyInBothModes)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0, 88200.0, 176400.0 })
        for (Mode mode : { Mode::reference, Mode::optimised })
        {
            PeakingCascadeFilterBank bank;
            prepare (bank, fs);
            bank.setMode (mode);
            bank.setGains (unity.data());
            const auto x = whiteNoise (4000, 1);
            for (size_t i = 0; i < 1000; ++i)
                ASSERT_EQ (bank.process (x[i]), x[i]) << fs << " sample " << i;
            auto block = std::vector<float> (x.begin() + 1000, x.end());
            bank.processBlock (block.data(), (int) block.size());
            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ (block[i], x[i + 1000]) << fs << " block sample " << i;
        }
}

TEST_F (CascadeFixture, SectionLayoutFollowsTheBins)
{
    PeakingCascadeFilterBank bank;
    prepare (bank, 48000.0);
    const float* c = bank.getCentreHz();
    EXPECT_EQ (c[0], 25.0f);
    EXPECT_EQ (c[1], 75.0f);
    EXPECT_EQ (c[255], 12775.0f);
    EXPECT_FLOAT_EQ (c[256], (12800.0f + layout.upperHz[27]) / 2.0f);
    EXPECT_FLOAT_EQ (c[260], std::min (0.499f * 48000.0f, 1.05f * layout.upperHz[30]));
    const SolverTables* t = bank.getTables();
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->rate, 48000);
    EXPECT_NEAR (t->evalHz[3 * 10], 500.001f, 1e-3f);
    EXPECT_NEAR (t->evalHz[3 * 10 + 2], 549.999f, 1e-3f);
    for (int j = 0; j < 261; ++j)
    {
        EXPECT_LT (t->supportLo[j], t->supportHi[j]) << j;
        EXPECT_LE (t->supportLo[j], 3 * j + 1) << j;
        EXPECT_GT (t->supportHi[j], 3 * j + 1) << j;
    }
}

TEST_F (CascadeFixture, TablesAreSharedPerRate)
{
    PeakingCascadeFilterBank a, b, c;
    prepare (a, 48000.0);
    prepare (b, 48000.0);
    prepare (c, 96000.0);
    EXPECT_EQ (a.getTables(), b.getTables());
    EXPECT_NE (a.getTables(), c.getTables());
    EXPECT_EQ (c.getTables()->rate, 96000);
    // 47999.6 Hz rounds to the same integer rate.
    PeakingCascadeFilterBank d;
    prepare (d, 47999.6);
    EXPECT_EQ (d.getTables(), a.getTables());
}

// -6 dB in one 50 Hz bin with all neighbours at 0 dB: an isolated dip gets a small
// weight, so the solver aims at the bin centre; eight iterations of a quarter of the
// remaining error move the modelled centre most of the way to -6 dB, and the real
// filter follows the model.
TEST_F (CascadeFixture, SingleBinDipIsSolvedAtItsCentre)
{
    const double fs = 48000.0;
    const int bin = 40; // 2000..2050 Hz
    PeakingCascadeFilterBank bank;
    prepare (bank, fs);
    auto gains = unity;
    gains[bin] = std::pow (10.0f, -6.0f / 20.0f);
    bank.setGains (gains.data());
    EXPECT_EQ (bank.getSolveCount(), 1);

    std::vector<float> model (SolverTables::kPoints);
    bank.modelledResponseDb (model.data());
    const float centre = model[3 * bin + 1];
    EXPECT_LT (centre, -4.5f);
    EXPECT_GT (centre, -6.5f);
    EXPECT_NEAR (model[3 * (bin - 10) + 1], 0.0f, 0.3f);
    EXPECT_LT (bank.getSolutionDb()[bin], -4.0f);
    for (int j = 0; j < 261; ++j)
        if (j != bin)
            EXPECT_EQ (bank.getSolutionDb()[j], 0.0f) << j;

    // The section gains reach the solution after enough hops; the filter then shows
    // the modelled dip.
    for (int hop = 0; hop < 40; ++hop)
        bank.setGains (gains.data());
    EXPECT_EQ (bank.getSolveCount(), 1);
    EXPECT_NEAR (measuredGainDb (bank, fs, 2025.0), centre, 0.3);
    EXPECT_NEAR (measuredGainDb (bank, fs, 1000.0), 0.0, 0.2);
    EXPECT_NEAR (measuredGainDb (bank, fs, 5000.0), 0.0, 0.2);
}

// The settled response against band gain vectors spread over the fine gains as the
// gain computation does (each bin takes its band's gain, sections 256..260 bands
// 27..31). Every section cuts, so the cascade never rises above 0 dB. Deep cuts over
// many bins are solved to within about a dB of the wanted band levels; the solver
// aims at the power mean of each bin's edges and centre, so the 50 Hz sections leave
// a ripple that dips below the wanted level at their centres (by up to 12 dB at -40 dB).
TEST_F (CascadeFixture, SettledResponseFollowsTheWantedBandGains)
{
    struct Case
    {
        const char* name;
        test::BandGains gains;
        int firstBand, lastBand; // bands whose power average is checked
        double maxBandErrorDb;
        double maxBelowDeepestDb; // how far any frequency may fall below the deepest wanted gain
    };
    const Case cases[] = {
        { "flat -6 dB", test::flatGains (0.5f), 1, 24, 1.2, 1.5 },
        { "flat -10 dB", test::flatGains (0.316f), 1, 28, 1.5, 3.0 },
        { "flat -20 dB", test::flatGains (0.1f), 1, 28, 1.0, 6.0 },
        { "flat -40 dB", test::flatGains (0.01f), 1, 28, 2.0, 14.0 },
        { "noisy speech", test::noisySpeechGains(), 0, 27, 3.0, 3.0 },
        { "clean speech 0.9..1", test::cleanSpeechGains(), 0, 31, 1.0, 0.5 },
        { "alternating 1 / 0.9", test::alternatingGains (1.0f, 0.9f), 0, 31, 1.0, 0.5 },
        { "step 1 | 0.01 at band 12", test::stepGains (12, 1.0f, 0.01f), 0, 9, 3.0, 14.0 },
        { "step 0.01 | 1 at band 12", test::stepGains (12, 0.01f, 1.0f), 14, 31, 2.5, 14.0 },
    };
    const double fs = 48000.0;
    const auto edges = layout.fullBandEdgesHz (24000.0f);
    std::vector<double> grid;
    for (double f = 20.0; f < 20000.0; f *= 1.005)
        grid.push_back (f);
    for (const auto& c : cases)
    {
        std::vector<float> fine (264, 1.0f);
        for (int k = 0; k < 256; ++k)
            fine[(size_t) k] = c.gains[(size_t) layout.bandOfBin (k)];
        for (int i = 0; i < 5; ++i)
            fine[(size_t) (256 + i)] = c.gains[(size_t) (27 + i)];
        PeakingCascadeFilterBank bank;
        prepare (bank, fs);
        std::vector<float> hop (480, 0.0f);
        for (int i = 0; i < 60; ++i)
        {
            bank.setGains (fine.data());
            bank.processBlock (hop.data(), (int) hop.size());
        }
        const auto h = test::impulseResponse ([&] (float* x, int n) { bank.processBlock (x, n); }, 16384);

        const auto bands = test::bandAveragedDb (h, fs, edges.data(), 32);
        for (int b = c.firstBand; b <= c.lastBand; ++b)
            EXPECT_NEAR (bands[(size_t) b], 20.0 * std::log10 (c.gains[(size_t) b]), c.maxBandErrorDb)
                << c.name << " band " << b;
        const double loDb = 20.0 * std::log10 (*std::min_element (c.gains.begin(), c.gains.end()));
        const auto db = test::magnitudeDb (h, fs, grid);
        EXPECT_LE (*std::max_element (db.begin(), db.end()), 1e-3) << c.name;
        EXPECT_GE (*std::min_element (db.begin(), db.end()), loDb - c.maxBelowDeepestDb) << c.name;
    }
}

// The solver moves its model along with the section gains instead of summing it
// afresh each iteration, and keeps it from one solve to the next. Over many moving
// hops (deep cuts, jumps back to unity, sections crossing probe boundaries) the
// carried model must stay the fresh sum of the solution's terms, with every kernel set.
TEST_F (CascadeFixture, CarriedSolverModelStaysTheFreshSum)
{
    for (auto set : { CascadeKernelSet::portable, CascadeKernelSet::avx2, CascadeKernelSet::avx512 })
    {
        if ((int) set > (int) bestCascadeKernels())
            continue;
        PeakingCascadeFilterBank bank;
        prepare (bank, 48000.0);
        bank.useKernels (set);
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> step (-8.0f, 8.0f);
        std::vector<float> db (264, 0.0f), gains (264, 1.0f), fresh (SolverTables::kPoints);
        double worst = 0.0;
        for (int hop = 0; hop < 100; ++hop)
        {
            for (int k = 0; k < 261; ++k)
            {
                db[(size_t) k] = std::clamp (db[(size_t) k] + step (rng), -75.0f, 0.0f);
                if ((k + hop) % 37 == 0)
                    db[(size_t) k] = 0.0f;
                gains[(size_t) k] = std::pow (10.0f, db[(size_t) k] / 20.0f);
            }
            bank.setGains (gains.data());
            bank.modelledResponseDb (fresh.data());
            for (int k = 0; k < SolverTables::kPoints; ++k)
                worst = std::max (worst, (double) std::abs (bank.getCarriedModelDb()[k] - fresh[(size_t) k]));
        }
        EXPECT_GT (bank.getSolveCount(), 90);
        EXPECT_LT (worst, 2e-3) << "kernels " << (int) set;
    }
}

// The solver's power mean uses polynomial exp2 and log2: within 1e-4 dB of the exact
// value from -150 to +10 dB, and the AVX2 kernels give the scalar form's bits.
TEST (CascadePowerMean, MatchesTheExactMeanAndTheVectorKernelsToTheBit)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> level (-150.0f, 10.0f);
    std::vector<float> db (3 * 1001), power (db.size()), means (1001), scalarMeans (1001);
    for (auto& r : db)
        r = level (rng);
    db[0] = db[1] = db[2] = 0.0f;
    db[3] = db[4] = db[5] = -240.0f; // the tables' floor
    double worst = 0.0;
    for (size_t i = 0; i < means.size(); ++i)
    {
        const float* r = db.data() + 3 * i;
        const float sum = powermean::dbToPower (r[0]) + powermean::dbToPower (r[1]) + powermean::dbToPower (r[2]);
        scalarMeans[i] = powermean::meanOfThreeToDb (sum);
        const double exact =
            10.0
            * std::log10 ((std::pow (10.0, r[0] / 10.0) + std::pow (10.0, r[1] / 10.0) + std::pow (10.0, r[2] / 10.0))
                              / 3.0
                          + 1e-12);
        worst = std::max (worst, std::abs (scalarMeans[i] - exact));
    }
    EXPECT_LT (worst, 1e-4);
    if (bestCascadeKernels() == CascadeKernelSet::portable)
        return;
    cascadeDbToPowerAvx2 (db.data(), power.data(), (int) db.size());
    for (size_t i = 0; i < means.size(); ++i)
        means[i] = power[3 * i] + power[3 * i + 1] + power[3 * i + 2];
    cascadeMeanOfThreeToDbAvx2 (means.data(), (int) means.size());
    EXPECT_EQ (means, scalarMeans);
}

// Sections glide and are redesigned once per control period (8 samples at 48 kHz),
// staggered by section: a cut asked for at one bin reaches the filter within one
// control period and settles as fast as the 0.5 ms attack allows.
TEST_F (CascadeFixture, ControlStepsComeEveryPeriodStaggeredBySection)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0 })
    {
        PeakingCascadeFilterBank bank;
        prepare (bank, fs);
        const int period = bank.getControlPeriod();
        EXPECT_EQ (period, 8 * std::max (1, (int) std::lround (fs / 48000.0))) << fs;
        auto gains = unity;
        for (int j : { 40, 41, 42 })
            gains[(size_t) j] = 0.01f;
        bank.setGains (gains.data());
        // Sample n: section j moves iff (n + j) is a multiple of the period.
        std::vector<float> before (bank.getSmoothGains(), bank.getSmoothGains() + 264);
        for (int n = 0; n < 2 * period; ++n)
        {
            bank.process (0.0f);
            for (int j : { 40, 41, 42 })
            {
                const bool due = (n + j) % period == 0;
                EXPECT_EQ (bank.getSmoothGains()[j] != before[(size_t) j], due) << fs << " n " << n << " j " << j;
            }
            before.assign (bank.getSmoothGains(), bank.getSmoothGains() + 264);
        }
    }
}

TEST_F (CascadeFixture, SmallChangesOfTheWantedCurveDoNotSolve)
{
    PeakingCascadeFilterBank bank;
    prepare (bank, 48000.0);
    auto gains = unity;
    for (int k = 20; k < 60; ++k)
        gains[(size_t) k] = 0.1f;
    bank.setGains (gains.data());
    ASSERT_EQ (bank.getSolveCount(), 1);
    const std::vector<float> solution (bank.getSolutionDb(), bank.getSolutionDb() + 261);
    const float smoothedBefore = bank.getSmoothedDb()[30];

    // 0.2 dB up everywhere: no solve, the section gains keep gliding to the old solution.
    auto nudged = gains;
    for (auto& g : nudged)
        g *= std::pow (10.0f, 0.2f / 20.0f);
    bank.setGains (nudged.data());
    EXPECT_EQ (bank.getSolveCount(), 1);
    EXPECT_EQ (std::vector<float> (bank.getSolutionDb(), bank.getSolutionDb() + 261), solution);
    EXPECT_LT (bank.getSmoothedDb()[30], smoothedBefore);

    // 0.3 dB away from the last solved curve in one bin: solve.
    auto moved = gains;
    moved[100] = std::pow (10.0f, -0.3f / 20.0f);
    bank.setGains (moved.data());
    EXPECT_EQ (bank.getSolveCount(), 2);
}

// Within a hop (the onset guard opening bands) the sections follow the change of their
// own wanted gains without a solve; the next hop solves from where the last solve
// left off, as if the change within the hop had not happened.
TEST_F (CascadeFixture, ChangesBetweenSolvesMoveTheSectionsWithoutSolving)
{
    PeakingCascadeFilterBank bank, plain;
    prepare (bank, 48000.0);
    prepare (plain, 48000.0);
    auto hop = unity;
    for (int k = 0; k < 200; ++k)
        hop[(size_t) k] = 0.03f; // -30 dB
    for (int i = 0; i < 10; ++i)
    {
        bank.setGains (hop.data());
        plain.setGains (hop.data());
    }
    const int solves = bank.getSolveCount();
    const float before = bank.getTargetGains()[60];

    auto opened = hop;
    for (int k = 40; k < 80; ++k)
        opened[(size_t) k] = 1.0f;
    bank.setGainsBetweenSolves (opened.data());
    EXPECT_EQ (bank.getSolveCount(), solves);
    EXPECT_GT (bank.getTargetGains()[60], 0.5f); // most of the way up at once
    EXPECT_GT (bank.getTargetGains()[60], 4.0f * before);
    EXPECT_NEAR (bank.getTargetGains()[150], plain.getTargetGains()[150], 0.02f * plain.getTargetGains()[150])
        << "sections far from the change";

    bank.setGains (hop.data());
    plain.setGains (hop.data());
    EXPECT_EQ (std::vector<float> (bank.getSolutionDb(), bank.getSolutionDb() + 261),
               std::vector<float> (plain.getSolutionDb(), plain.getSolutionDb() + 261));

    // Before any solve there is nothing to step from: it solves.
    PeakingCascadeFilterBank fresh;
    prepare (fresh, 48000.0);
    fresh.setGainsBetweenSolves (opened.data());
    EXPECT_EQ (fresh.getSolveCount(), 1);
}

TEST_F (CascadeFixture, SectionTargetsMoveFortyPercentPerHop)
{
    PeakingCascadeFilterBank bank;
    prepare (bank, 48000.0);
    auto gains = unity;
    gains[100] = 0.01f;
    bank.setGains (gains.data());
    const float x = bank.getSolutionDb()[100];
    ASSERT_LT (x, -20.0f);
    EXPECT_NEAR (bank.getSmoothedDb()[100], 0.4f * x, 1e-4f);
    EXPECT_NEAR (bank.getTargetGains()[100], std::pow (10.0f, 0.4f * x / 20.0f), 1e-6f);
    // Sections 261..263 take their gains directly, clamped to 0.0025..1.5.
    gains[262] = 0.0f;
    gains[263] = 3.0f;
    bank.setGains (gains.data());
    EXPECT_EQ (bank.getTargetGains()[262], 0.0025f);
    EXPECT_EQ (bank.getTargetGains()[263], 1.5f);
}

// The optimised engine must give the reference output on any gain trajectory and any
// cut of the signal into blocks.
TEST_F (CascadeFixture, OptimisedMatchesReferenceOnRandomGainTrajectories)
{
    using Set = CascadeKernelSet;
    for (auto [fs, set] : { std::pair { 48000.0, Set::avx512 },
                            std::pair { 96000.0, Set::avx512 },
                            std::pair { 192000.0, Set::avx512 },
                            std::pair { 44100.0, Set::avx512 },
                            std::pair { 48000.0, Set::avx2 },
                            std::pair { 176400.0, Set::avx2 },
                            std::pair { 48000.0, Set::portable } })
    {
        if ((int) set > (int) bestCascadeKernels())
            continue; // this CPU cannot run that set
        PeakingCascadeFilterBank reference, optimised;
        prepare (reference, fs);
        prepare (optimised, fs);
        reference.setMode (Mode::reference);
        optimised.useKernels (set);

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> step (-6.0f, 6.0f);
        std::uniform_int_distribution<int> blockSize (0, 600);
        std::vector<float> wantDb (264, 0.0f), gains (264, 1.0f);
        const int hop = (int) (fs / 100.0);
        const auto x = whiteNoise (hop * 40, 11);
        std::vector<float> a (x), b (x);
        double maxDiff = 0.0, peak = 0.0;
        for (int start = 0; start < (int) x.size(); start += hop)
        {
            // Random walk in dB per bin; some bins jump to unity, some stay exactly put.
            for (int k = 0; k < 264; ++k)
            {
                if (k % 7 == 0)
                    continue;
                wantDb[(size_t) k] = std::clamp (wantDb[(size_t) k] + step (rng), -70.0f, 0.0f);
                if (k % 11 == 0 && (start / hop) % 5 == 0)
                    wantDb[(size_t) k] = 0.0f;
                gains[(size_t) k] = k >= 261 ? 1.0f : std::pow (10.0f, wantDb[(size_t) k] / 20.0f);
            }
            reference.setGains (gains.data());
            optimised.setGains (gains.data());
            reference.processBlock (a.data() + start, hop);
            for (int pos = start; pos < start + hop;)
            {
                const int n =
                    std::min (blockSize (rng) % 3 == 0 ? 1 + blockSize (rng) % 20 : blockSize (rng), start + hop - pos);
                if (n == 1)
                    b[(size_t) pos] = optimised.process (b[(size_t) pos]);
                else
                    optimised.processBlock (b.data() + pos, n);
                pos += n;
            }
        }
        for (size_t i = 0; i < a.size(); ++i)
        {
            maxDiff = std::max (maxDiff, (double) std::abs (a[i] - b[i]));
            peak = std::max (peak, (double) std::abs (a[i]));
        }
        EXPECT_GT (peak, 0.01) << fs << " kernels " << (int) set;
        EXPECT_LE (maxDiff, 1e-6 * std::max (peak, 1.0)) << fs << " kernels " << (int) set;
        const float* ga = reference.getSmoothGains();
        const float* gb = optimised.getSmoothGains();
        for (int j = 0; j < 264; ++j)
            ASSERT_EQ (ga[j], gb[j]) << j;
    }
}

// A stereo pair: the second channel takes the first one's per-hop result instead of
// solving again, and filters exactly as if it had solved itself.
TEST_F (CascadeFixture, SecondChannelCanReuseTheFirstChannelsSolve)
{
    PeakingCascadeFilterBank left, right, reference;
    for (auto* bank : { &left, &right, &reference })
        prepare (*bank, 96000.0);
    const auto x = whiteNoise (960 * 12, 21);
    std::vector<float> a (x), b (x);
    auto gains = unity;
    for (int hop = 0; hop < 12; ++hop)
    {
        for (int k = 0; k < 261; ++k)
            gains[(size_t) k] = 0.05f + 0.9f * (float) ((k * 7 + hop * 13) % 17) / 17.0f;
        left.setGains (gains.data());
        right.setGainsFrom (left);
        reference.setGains (gains.data());
        right.processBlock (a.data() + hop * 960, 960);
        reference.processBlock (b.data() + hop * 960, 960);
    }
    EXPECT_EQ (a, b);
    EXPECT_EQ (right.getSolveCount(), reference.getSolveCount());
}

TEST_F (CascadeFixture, NonFiniteGainsCountAsUnity)
{
    PeakingCascadeFilterBank bank;
    prepare (bank, 48000.0);
    auto gains = unity;
    gains[50] = std::nanf ("");
    gains[262] = std::nanf ("");
    bank.setGains (gains.data());
    for (float v : whiteNoise (2000, 3))
        ASSERT_TRUE (std::isfinite (bank.process (v)));
}

TEST_F (CascadeFixture, HopsAndProcessingNeverAllocate)
{
    PeakingCascadeFilterBank bank;
    prepare (bank, 96000.0);
    auto gains = unity;
    auto x = whiteNoise (4096, 9);
    test::AllocationCounter counter;
    for (int hop = 0; hop < 4; ++hop)
    {
        for (int k = 0; k < 261; ++k)
            gains[(size_t) k] = (k + hop) % 9 == 0 ? 0.05f : 0.9f;
        bank.setGains (gains.data());
        bank.process (x[0]);
        bank.processBlock (x.data(), 7);
        bank.processBlock (x.data(), (int) x.size());
    }
    bank.setMode (Mode::reference);
    bank.processBlock (x.data(), 64);
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
