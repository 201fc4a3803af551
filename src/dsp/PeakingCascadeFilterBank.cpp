#include "dsp/PeakingCascadeFilterBank.h"

#include "dsp/CpuFeatures.h"
#include "dsp/GainSmoothing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
namespace
{
constexpr double kConstructionReleaseSeconds = 0.015;
constexpr float kColdMarker = 1e9f;
// Blocks at least this long go through the wavefront kernel; shorter ones are cheaper
// sample by sample.
constexpr int kWavefrontMinBlock = 16;
constexpr float kLn10Over10 = 0.230258509f;

float clamp01 (float x) { return std::min (std::max (x, 0.0f), 1.0f); }
float finiteOr (float x, float fallback) { return std::isfinite (x) ? x : fallback; }
} // namespace

bool cascadeKernelsAvailable() noexcept { return cpuHasAvx2(); }

PeakingCascadeFilterBank::PeakingCascadeFilterBank() : lanes (std::make_unique<CascadeLanes>())
{
    // Identity sections until init() designs them for the host rate.
    auto& L = *lanes;
    for (int j = 0; j < kSections; ++j)
    {
        L.design[j] = CascadeSection::peakingQ (1000.0, 1.0, 48000.0);
        L.alpha[j] = L.design[j].alpha;
        L.minusTwoCos[j] = -2.0f * L.design[j].cosW0;
        L.targetLin[j] = L.smoothLin[j] = L.coefGain[j] = 1.0f;
        L.storeCoefficients (j, sectionCoefficients (L.design[j], 1.0f));
        L.s1[j] = L.s2[j] = 0.0;
    }
    std::fill (std::begin (prevWantDb), std::end (prevWantDb), kColdMarker);
    L.attackCoef = onePoleCoefficient (kAttackSeconds, 48000.0);
    L.releaseCoef = onePoleCoefficient (kConstructionReleaseSeconds, 48000.0);
}

void PeakingCascadeFilterBank::init (double fs, const float* edges)
{
    sampleRate = fs;
    auto& L = *lanes;
    const double top = 0.45 * fs;

    // Section 0: bin 0 (0..50 Hz) as a low shelf.
    L.design[0] = CascadeSection::shelf (CascadeSection::Kind::lowShelf, std::min (top, 50.0), fs);
    centreHz[0] = 25.0f;

    // Sections 1..255: one peaking filter per 50 Hz bin of the deep-filtered range,
    // 50 Hz wide up to 5 kHz, Q 100 above; then five band sections and three spares.
    static_assert (kSections == framing::dfBins + 5 + 3, "the section layout below");
    for (int i = 1; i < framing::dfBins; ++i)
    {
        const double f = std::clamp ((i + 0.5) * 50.0, 20.0, top);
        L.design[i] = CascadeSection::peakingQ (f, std::clamp (f / 50.0, 0.5, 100.0), fs);
        centreHz[i] = (float) ((i + 0.5) * 50.0);
    }

    // Sections 256..260: bands 27..31, the last one a high shelf up to Nyquist.
    double v = 12800.0;
    for (int j = 0; j < 5; ++j)
    {
        const double edge = edges != nullptr ? (double) edges[27 + j] : 24000.0;
        const double upper = std::min (0.499 * fs, edge);
        const double mid = (upper + v) / 2.0;
        if (j < 4)
        {
            const double octaves = std::log2 (std::max (upper / std::max (v, 20.0), 1.01));
            L.design[256 + j] = CascadeSection::peakingOctaves (std::clamp (mid, 20.0, top), octaves, fs);
            centreHz[256 + j] = (float) mid;
        }
        else
        {
            L.design[260] = CascadeSection::shelf (CascadeSection::Kind::highShelf, std::clamp (v, 1000.0, top), fs);
            centreHz[260] = (float) std::min (0.499 * fs, 1.05 * v);
        }
        v = upper;
    }

    // Sections 261..263: held at unity by the gain computation.
    for (int i = 261; i < kSections; ++i)
    {
        const double f = std::min (top, 1000.0);
        L.design[i] = CascadeSection::peakingQ (f, std::clamp (f / 1000.0, 0.5, 100.0), fs);
    }

    for (int j = 0; j < kSections; ++j)
    {
        L.alpha[j] = L.design[j].alpha;
        L.minusTwoCos[j] = -2.0f * L.design[j].cosW0;
        L.targetLin[j] = L.smoothLin[j] = L.coefGain[j] = 1.0f;
        L.storeCoefficients (j, sectionCoefficients (L.design[j], 1.0f));
        L.s1[j] = L.s2[j] = 0.0;
    }

    tables = SolverTables::forRate ((int) (fs + 0.5), L.design, centreHz);
    std::fill (std::begin (prevWantDb), std::end (prevWantDb), kColdMarker);
    std::fill (std::begin (solutionDb), std::end (solutionDb), 0.0f);
    std::fill (std::begin (smoothedDb), std::end (smoothedDb), 0.0f);
    L.attackCoef = onePoleCoefficient (kAttackSeconds, fs);
    L.releaseCoef = onePoleCoefficient (kConstructionReleaseSeconds, fs);
}

void PeakingCascadeFilterBank::setReleaseMs (float ms, double fs)
{
    lanes->releaseCoef = onePoleCoefficient (std::max (ms, 0.5f) * 0.001, fs);
}

void PeakingCascadeFilterBank::setGains (const float* gains) noexcept
{
    auto& L = *lanes;
    float maxMove = 0.0f;
    for (int i = 0; i < kSolved; ++i)
    {
        // A non-finite gain counts as unity rather than poisoning the filter state.
        wantDb[i] = 20.0f * std::log10 (std::clamp (finiteOr (gains[i], 1.0f), 0.000251f, 1.5f));
        maxMove = std::max (maxMove, std::abs (wantDb[i] - prevWantDb[i]));
    }
    if (maxMove >= 0.25f && tables != nullptr)
        solve (prevWantDb[0] > 1e8f);

    // Each hop moves 40 % of the way to the solution; a recovery of more than 6 dB
    // towards a target above -18 dB moves up to 85 %.
    for (int i = 0; i < kSolved; ++i)
    {
        const float x = solutionDb[i];
        const float y = smoothedDb[i];
        const float c = (x - y > 6.0f) ? 0.6f - 0.45f * clamp01 ((x + 18.0f) / 12.0f) : 0.6f;
        smoothedDb[i] = (1.0f - c) * x + c * y;
        L.targetLin[i] = std::pow (10.0f, smoothedDb[i] / 20.0f);
    }
    for (int i = kSolved; i < kSections; ++i)
        L.targetLin[i] = std::clamp (finiteOr (gains[i], 1.0f), 0.0025f, 1.5f);
}

void PeakingCascadeFilterBank::setGainsFrom (const PeakingCascadeFilterBank& solved) noexcept
{
    std::copy (std::begin (solved.wantDb), std::end (solved.wantDb), wantDb);
    std::copy (std::begin (solved.prevWantDb), std::end (solved.prevWantDb), prevWantDb);
    std::copy (std::begin (solved.solutionDb), std::end (solved.solutionDb), solutionDb);
    std::copy (std::begin (solved.smoothedDb), std::end (solved.smoothedDb), smoothedDb);
    std::copy (solved.lanes->targetLin, solved.lanes->targetLin + kSections, lanes->targetLin);
    solveCount = solved.solveCount;
}

void PeakingCascadeFilterBank::accumulateModel (const float* sectionDb, float* resp) const noexcept
{
    std::fill (resp, resp + SolverTables::kPoints, 0.0f);
    const float* probe = SolverTables::kProbeDb;
    for (int j = 0; j < kSolved; ++j)
    {
        const float x = sectionDb[j];
        if (x > -0.05f)
            continue; // within 0.05 dB of unity: no contribution
        int t = 0;
        while (t < 6 && probe[t + 1] > x)
            ++t;
        // Between 0 and -3 dB the -3 dB curve is used unscaled, beyond -72 dB the -72 dB curve.
        const float f = clamp01 ((x - probe[t]) / (probe[t + 1] - probe[t]));
        const float* r0 = tables->response (t, j);
        const float* r1 = tables->response (t + 1, j);
        if (cascadeKernelsAvailable())
        {
            cascadeAccumulateAvx2 (resp, r0, r1, f, tables->supportLo[j], tables->supportHi[j]);
            continue;
        }
        const float f0 = 1.0f - f;
        for (int k = tables->supportLo[j]; k < tables->supportHi[j]; ++k)
            resp[k] += f0 * r0[k] + f * r1[k];
    }
}

void PeakingCascadeFilterBank::modelledResponseDb (float* out) const noexcept
{
    if (tables == nullptr)
    {
        std::fill (out, out + SolverTables::kPoints, 0.0f);
        return;
    }
    accumulateModel (solutionDb, out);
}

void PeakingCascadeFilterBank::solve (bool cold) noexcept
{
    ++solveCount;
    std::copy (std::begin (wantDb), std::end (wantDb), prevWantDb);

    // An isolated deep dip gets a small weight (the solver aims at its centre value),
    // a dip inside a broad attenuation a weight near 1 (it aims at the bin average).
    for (int i = 0; i < kSolved; ++i)
    {
        if (wantDb[i] > -0.5f)
        {
            weight[i] = 1.0f;
            continue;
        }
        const int lo = i >= 7 ? i - 6 : 0;
        const int hi = std::min (i + 7, kSolved);
        float sum = 0.0f;
        for (int k = lo; k < hi; ++k)
            sum += std::min (wantDb[k], 0.0f);
        weight[i] = clamp01 (sum / (float) (hi - lo) / wantDb[i]);
    }

    for (int i = 0; i < kSolved; ++i)
        trialDb[i] = cold ? std::min (wantDb[i], 0.0f) : solutionDb[i];

    for (int iteration = 0; iteration < 8; ++iteration)
    {
        accumulateModel (trialDb, responseDb);
        for (int i = 0; i < kSolved; ++i)
        {
            const float* r = responseDb + 3 * i;
            // Power mean of the three points: 10 log10 of the mean of 10^(r/10).
            const float mean = 10.0f
                               * std::log10 ((std::exp (r[0] * kLn10Over10) + std::exp (r[1] * kLn10Over10)
                                              + std::exp (r[2] * kLn10Over10))
                                                 / 3.0f
                                             + 1e-12f);
            const float model = (1.0f - weight[i]) * r[1] + weight[i] * mean;
            const float e = wantDb[i] - model;
            trialDb[i] = std::clamp (trialDb[i] + 0.25f * e, -72.0f, 0.0f);
        }
    }
    std::copy (std::begin (trialDb), std::end (trialDb), solutionDb);
}

float PeakingCascadeFilterBank::processReference (float x) noexcept
{
    auto& L = *lanes;
    for (int j = 0; j < kSections; ++j)
    {
        const float t = L.targetLin[j];
        const float s = L.smoothLin[j];
        L.smoothLin[j] = t + (s - t) * (t < s ? L.attackCoef : L.releaseCoef);
        L.coefGain[j] = L.smoothLin[j];
        L.storeCoefficients (j, sectionCoefficients (L.design[j], L.coefGain[j]));
    }
    return L.runChain (x);
}

float PeakingCascadeFilterBank::processOptimised (float x) noexcept
{
    auto& L = *lanes;
    if (cascadeKernelsAvailable())
    {
        cascadeGlideAndDesignAvx2 (L);
        return L.runChain (x);
    }
    for (int j = 0; j < kSections; ++j)
    {
        const float t = L.targetLin[j];
        const float s = L.smoothLin[j];
        const float g = t + (s - t) * (t < s ? L.attackCoef : L.releaseCoef);
        L.smoothLin[j] = g;
        if (g != L.coefGain[j])
        {
            L.coefGain[j] = g;
            L.storeCoefficients (j, sectionCoefficients (L.design[j], g));
        }
    }
    return L.runChain (x);
}

float PeakingCascadeFilterBank::process (float x) noexcept
{
    return mode == Mode::reference ? processReference (x) : processOptimised (x);
}

void PeakingCascadeFilterBank::processBlock (float* samples, int n) noexcept
{
    if (mode == Mode::optimised && n >= kWavefrontMinBlock && cascadeKernelsAvailable())
    {
        cascadeWavefrontAvx2 (*lanes, samples, n);
        return;
    }
    for (int i = 0; i < n; ++i)
        samples[i] = process (samples[i]);
}
} // namespace tsr
