#include "dsp/PeakingCascadeFilterBank.h"

#include "dsp/CascadePowerMean.h"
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

float clamp01 (float x) { return std::min (std::max (x, 0.0f), 1.0f); }
float finiteOr (float x, float fallback) { return std::isfinite (x) ? x : fallback; }
} // namespace

CascadeKernelSet bestCascadeKernels() noexcept
{
    static const CascadeKernelSet best = cpuHasAvx512() ? CascadeKernelSet::avx512
                                         : cpuHasAvx2() ? CascadeKernelSet::avx2
                                                        : CascadeKernelSet::portable;
    return best;
}

void PeakingCascadeFilterBank::useKernels (CascadeKernelSet set) noexcept
{
    kernels = (int) set <= (int) bestCascadeKernels() ? set : bestCascadeKernels();
}

PeakingCascadeFilterBank::PeakingCascadeFilterBank() :
    lanes (std::make_unique<CascadeLanes>()), rowOps (std::make_unique<RowOps>())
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
    setGlideCoefficients (kConstructionReleaseSeconds);
}

void PeakingCascadeFilterBank::setGlideCoefficients (double releaseSeconds) noexcept
{
    // One glide step per control period: the per-sample coefficient to that power.
    auto& L = *lanes;
    const double controlRate = sampleRate / (double) L.controlPeriod;
    L.attackCoef = onePoleCoefficient (kAttackSeconds, controlRate);
    L.releaseCoef = onePoleCoefficient (releaseSeconds, controlRate);
}

void PeakingCascadeFilterBank::init (double fs, const float* edges)
{
    sampleRate = fs;
    auto& L = *lanes;
    const double top = 0.45 * fs;
    L.controlPeriod = 8 * std::max (1, (int) std::lround (fs / 48000.0));
    L.phase = 0;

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
    modelCurrent = false;
    setGlideCoefficients (kConstructionReleaseSeconds);
}

void PeakingCascadeFilterBank::setReleaseMs (float ms, double fs)
{
    const auto& L = *lanes;
    lanes->releaseCoef = onePoleCoefficient (std::max (ms, 0.5f) * 0.001, fs / (double) L.controlPeriod);
}

float PeakingCascadeFilterBank::wantedDb (const float* gains) noexcept
{
    float maxMove = 0.0f;
    for (int i = 0; i < kSolved; ++i)
    {
        // A non-finite gain counts as unity rather than poisoning the filter state.
        wantDb[i] = 20.0f * std::log10 (std::clamp (finiteOr (gains[i], 1.0f), 0.000251f, 1.5f));
        maxMove = std::max (maxMove, std::abs (wantDb[i] - prevWantDb[i]));
    }
    return maxMove;
}

void PeakingCascadeFilterBank::moveTargets (const float* solution, const float* gains) noexcept
{
    // Each hop moves 40 % of the way to the solution; a recovery of more than 6 dB
    // towards a target above -18 dB moves up to 85 %.
    auto& L = *lanes;
    for (int i = 0; i < kSolved; ++i)
    {
        const float x = solution[i];
        const float y = smoothedDb[i];
        const float c = (x - y > 6.0f) ? 0.6f - 0.45f * clamp01 ((x + 18.0f) / 12.0f) : 0.6f;
        smoothedDb[i] = (1.0f - c) * x + c * y;
        L.targetLin[i] = std::pow (10.0f, smoothedDb[i] / 20.0f);
    }
    for (int i = kSolved; i < kSections; ++i)
        L.targetLin[i] = std::clamp (finiteOr (gains[i], 1.0f), 0.0025f, 1.5f);
}

void PeakingCascadeFilterBank::setGains (const float* gains) noexcept
{
    if (wantedDb (gains) >= 0.25f && tables != nullptr)
        solve (prevWantDb[0] > 1e8f);
    moveTargets (solutionDb, gains);
}

void PeakingCascadeFilterBank::setGainsBetweenSolves (const float* gains) noexcept
{
    if (prevWantDb[0] > 1e8f || tables == nullptr)
    {
        setGains (gains);
        return;
    }
    wantedDb (gains);
    for (int i = 0; i < kSolved; ++i)
        stepDb[i] = std::clamp (solutionDb[i] + (wantDb[i] - prevWantDb[i]), -72.0f, 0.0f);
    moveTargets (stepDb, gains);
}

void PeakingCascadeFilterBank::setGainsFrom (const PeakingCascadeFilterBank& solved) noexcept
{
    std::copy (std::begin (solved.wantDb), std::end (solved.wantDb), wantDb);
    std::copy (std::begin (solved.prevWantDb), std::end (solved.prevWantDb), prevWantDb);
    std::copy (std::begin (solved.solutionDb), std::end (solved.solutionDb), solutionDb);
    std::copy (std::begin (solved.smoothedDb), std::end (solved.smoothedDb), smoothedDb);
    std::copy (solved.lanes->targetLin, solved.lanes->targetLin + kSections, lanes->targetLin);
    solveCount = solved.solveCount;
    modelCurrent = false; // the solver's model is of this bank's last solve, not of the copy
}

PeakingCascadeFilterBank::ModelTerm PeakingCascadeFilterBank::modelTerm (float x) const noexcept
{
    // Nothing within 0.05 dB of unity, else the response at probe t plus f times the
    // step to probe t + 1. Between 0 and -3 dB the -3 dB curve is used unscaled, at
    // -72 dB and below the -72 dB curve. t counts the probes from -6 to -72 dB above x.
    // Between two probes with the same curves the weight is 0, so that a section
    // moving there (deep cuts: -60 to -72 dB) changes nothing in the model.
    if (x > -0.05f)
        return {};
    const float* probe = SolverTables::kProbeDb;
    int t = 0;
    for (int k = 1; k < 7; ++k)
        t += probe[k] > x ? 1 : 0;
    const float f = clamp01 ((x - probe[t]) / (probe[t + 1] - probe[t]));
    if (tables->sameAsNext[t])
        return { t, 0.0f };
    return f == 1.0f ? ModelTerm { t + 1, 0.0f } : ModelTerm { t, f };
}

void PeakingCascadeFilterBank::RowOps::add (const float* row, float scale, int lo, int hi) noexcept
{
    ops[count++] = { row, scale, lo, hi };
}

void PeakingCascadeFilterBank::addDifference (RowOps& ops, int probe, int j, float scale) const noexcept
{
    ops.add (tables->difference (probe, j), scale, tables->differenceLo[probe][j], tables->differenceHi[probe][j]);
}

void PeakingCascadeFilterBank::addTerm (RowOps& ops, int j, ModelTerm term, float sign) const noexcept
{
    if (term.probe < 0)
        return;
    ops.add (tables->response (term.probe, j), sign, tables->rowLo[term.probe][j], tables->rowHi[term.probe][j]);
    if (term.weight != 0.0f)
        addDifference (ops, term.probe, j, sign * term.weight);
}

void PeakingCascadeFilterBank::applyRows (float* resp, const RowOps& ops) const noexcept
{
    if (kernels == CascadeKernelSet::avx512)
        cascadeApplyRowsAvx512 (ops.ops, ops.count, resp);
    else if (kernels == CascadeKernelSet::avx2)
        cascadeApplyRowsAvx2 (ops.ops, ops.count, resp);
    else
        for (int i = 0; i < ops.count; ++i)
        {
            const CascadeRowOp& op = ops.ops[i];
            for (int k = op.lo; k < op.hi; ++k)
                resp[k] += op.scale * op.row[k];
        }
}

void PeakingCascadeFilterBank::accumulateModel (const float* sectionDb,
                                                float* resp,
                                                ModelTerm* terms,
                                                RowOps& ops) const noexcept
{
    ops.count = 0;
    for (int j = 0; j < kSolved; ++j)
    {
        terms[j] = modelTerm (sectionDb[j]);
        addTerm (ops, j, terms[j], 1.0f);
    }
    std::fill (resp, resp + SolverTables::kPoints, 0.0f);
    applyRows (resp, ops);
}

void PeakingCascadeFilterBank::updateModel (const ModelTerm* from,
                                            const ModelTerm* to,
                                            float* resp,
                                            RowOps& ops) const noexcept
{
    // A section that stays between the same two probes moves its term along one
    // difference row: one row read instead of two for a new sum.
    ops.count = 0;
    for (int j = 0; j < kSolved; ++j)
    {
        const ModelTerm a = from[j];
        const ModelTerm b = to[j];
        if (a.probe == b.probe)
        {
            if (a.probe >= 0 && a.weight != b.weight)
                addDifference (ops, a.probe, j, b.weight - a.weight);
            continue;
        }
        // Into the next or the previous probe interval: along the difference rows of
        // the two intervals (probe t + 1's row is probe t's plus its difference row).
        if (a.probe >= 0 && b.probe == a.probe + 1)
        {
            addDifference (ops, a.probe, j, 1.0f - a.weight);
            if (b.weight != 0.0f)
                addDifference (ops, b.probe, j, b.weight);
            continue;
        }
        if (b.probe >= 0 && a.probe == b.probe + 1)
        {
            addDifference (ops, b.probe, j, b.weight - 1.0f);
            if (a.weight != 0.0f)
                addDifference (ops, a.probe, j, -a.weight);
            continue;
        }
        addTerm (ops, j, a, -1.0f);
        addTerm (ops, j, b, 1.0f);
    }
    applyRows (resp, ops);
}

void PeakingCascadeFilterBank::modelledResponseDb (float* out) const noexcept
{
    if (tables == nullptr)
    {
        std::fill (out, out + SolverTables::kPoints, 0.0f);
        return;
    }
    ModelTerm terms[kSolved];
    auto ops = std::make_unique<RowOps>();
    accumulateModel (solutionDb, out, terms, *ops);
}

void PeakingCascadeFilterBank::powerMeansDb (const float* resp, float* meanDb) noexcept
{
    // Power mean of each section's three points: 10 log10 of the mean of 10^(r/10).
    if (kernels == CascadeKernelSet::portable)
        for (int k = 0; k < SolverTables::kPoints; ++k)
            pointPower[k] = powermean::dbToPower (resp[k]);
    else
        cascadeDbToPowerAvx2 (resp, pointPower, SolverTables::kPoints);
    for (int i = 0; i < kSolved; ++i)
        meanDb[i] = pointPower[3 * i] + pointPower[3 * i + 1] + pointPower[3 * i + 2];
    if (kernels == CascadeKernelSet::portable)
        for (int i = 0; i < kSolved; ++i)
            meanDb[i] = powermean::meanOfThreeToDb (meanDb[i]);
    else
        cascadeMeanOfThreeToDbAvx2 (meanDb, kSolved);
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

    // Eight damped steps towards the wanted curve. The model moves along with the
    // section gains and is kept for the next solve, which starts from this one's
    // solution; it is summed afresh after a cold start, after a copied result and
    // every 32 solves, so rounding cannot build up.
    constexpr int kIterations = 8;
    constexpr int kSolvesPerFreshSum = 32;
    if (cold || ! modelCurrent || solvesSinceFreshSum >= kSolvesPerFreshSum)
    {
        accumulateModel (trialDb, responseDb, trialTerms, *rowOps);
        solvesSinceFreshSum = 0;
    }
    ++solvesSinceFreshSum;
    for (int iteration = 0; iteration < kIterations; ++iteration)
    {
        powerMeansDb (responseDb, meanDb);
        for (int i = 0; i < kSolved; ++i)
        {
            const float model = (1.0f - weight[i]) * responseDb[3 * i + 1] + weight[i] * meanDb[i];
            const float e = wantDb[i] - model;
            const float next = std::clamp (trialDb[i] + 0.25f * e, -72.0f, 0.0f);
            // Sections held at a clamp keep their term.
            nextTerms[i] = next == trialDb[i] ? trialTerms[i] : modelTerm (next);
            trialDb[i] = next;
        }
        updateModel (trialTerms, nextTerms, responseDb, *rowOps);
        std::copy (std::begin (nextTerms), std::end (nextTerms), trialTerms);
    }
    std::copy (std::begin (trialDb), std::end (trialDb), solutionDb);
    modelCurrent = true;
}

float PeakingCascadeFilterBank::processReference (float x) noexcept
{
    auto& L = *lanes;
    for (int j = 0; j < kSections; ++j)
        if ((L.phase + j) % L.controlPeriod == 0)
            L.updateSection (j);
    L.phase = (L.phase + 1) % L.controlPeriod;
    return L.runChain (x);
}

float PeakingCascadeFilterBank::processOptimised (float x) noexcept
{
    // Only the sections whose control step falls on this sample.
    auto& L = *lanes;
    for (int j = (L.controlPeriod - L.phase) % L.controlPeriod; j < kSections; j += L.controlPeriod)
        L.updateSection (j);
    L.phase = (L.phase + 1) % L.controlPeriod;
    return L.runChain (x);
}

float PeakingCascadeFilterBank::process (float x) noexcept
{
    return mode == Mode::reference ? processReference (x) : processOptimised (x);
}

void PeakingCascadeFilterBank::processBlock (float* samples, int n) noexcept
{
    if (mode == Mode::optimised && n >= kWavefrontMinBlock)
    {
        if (kernels == CascadeKernelSet::avx512)
        {
            cascadeWavefrontAvx512 (*lanes, samples, n);
            return;
        }
        if (kernels == CascadeKernelSet::avx2)
        {
            cascadeWavefrontAvx2 (*lanes, samples, n);
            return;
        }
    }
    for (int i = 0; i < n; ++i)
        samples[i] = process (samples[i]);
}
} // namespace tsr
