#pragma once

#include "dsp/CascadeKernels.h"
#include "dsp/SolverTables.h"

#include <memory>

namespace tsr
{
// CPU HIGH zero-latency engine: 264 peaking and shelving sections in series, one per
// 50 Hz analysis bin up to 12.8 kHz (0..255), five for the upper bands (256..260) and
// three fixed at unity (261..263). A per-hop solver turns the wanted per-bin gains
// into section gains, because neighbouring sections overlap; the section gains glide
// towards them and the sections are redesigned from the glided gains at a control
// rate: each section once every 8 samples at 44.1/48 kHz (16 at 88.2/96 kHz, 32 at
// 176.4/192 kHz, so about every 0.17 ms), staggered by section (see CascadeLanes).
// A glide of 0.5 ms attack moves 28 % of the way per control step, so the stepping is
// far below what the gains themselves do from hop to hop, and the redesign, which
// cost more than the filtering when every section was redesigned on every sample,
// becomes a small part of it.
//
// Two ways to run the same filter:
// - Mode::optimised (default): processBlock() runs all sections at once along
//   anti-diagonals of (section, sample) with AVX2 or AVX-512 where the CPU has them;
// - Mode::reference: section after section, sample after sample; tests and
//   benchmarks compare against it. Both give identical output.
class PeakingCascadeFilterBank
{
public:
    static constexpr int kSections = CascadeLanes::kSections; // 264
    static constexpr int kSolved = SolverTables::kSections;   // 261

    enum class Mode
    {
        optimised,
        reference
    };

    PeakingCascadeFilterBank();

    // Designs the sections for fs and the layout's upper band edges (Hz, 32 values),
    // acquires the shared solver tables for (int)(fs + 0.5) (builds them if no other
    // cascade holds them: not for the audio thread), clears state, unity gains,
    // attack 0.5 ms, construction-time release 15 ms.
    void init (double fs, const float* bandUpperEdgesHz);

    void setReleaseMs (float ms, double fs);

    // The 264 wanted gains of one hop. Solves for new section gains when the wanted
    // curve moved by 0.25 dB or more, then moves the per-hop section targets.
    void setGains (const float* gains) noexcept;

    // The same, for a change within a hop (the onset guard's): instead of solving again,
    // each section moves by the change of its own wanted gain since the last solve.
    // A solve costs about as much as filtering the channel for the whole hop, and the
    // guard changes the gains up to four times a hop; the next hop's solve corrects
    // what this first-order step leaves. Solves if nothing was solved yet.
    void setGainsBetweenSolves (const float* gains) noexcept;

    // Takes over the result of the setGains() that `solved` has just run: the same as
    // calling setGains() here with the same gains, without a second solve, provided
    // both banks were initialised for the same rate and have received the same gains
    // since (stereo-linked channels). Copies the per-hop state only, never filter state.
    void setGainsFrom (const PeakingCascadeFilterBank& solved) noexcept;

    float process (float x) noexcept;

    // In-place run over n samples; identical to n calls of process(), and much
    // cheaper for blocks of 16 samples or more (the sections then work in parallel).
    void processBlock (float* samples, int n) noexcept;

    void setMode (Mode m) noexcept { mode = m; }
    Mode getMode() const noexcept { return mode; }

    // The vector kernels of processBlock() and the solver: the widest the CPU runs
    // unless a narrower set is asked for (tests, benchmarks). A set the CPU lacks
    // falls back to the best available one.
    void useKernels (CascadeKernelSet set) noexcept;
    CascadeKernelSet getKernels() const noexcept { return kernels; }
    int getControlPeriod() const noexcept { return lanes->controlPeriod; }

    // Inspection for tests and tools.
    const float* getSolutionDb() const noexcept { return solutionDb; }
    const float* getSmoothedDb() const noexcept { return smoothedDb; }
    const float* getCentreHz() const noexcept { return centreHz; }
    const CascadeSection& getSection (int j) const noexcept { return lanes->design[j]; }
    const float* getTargetGains() const noexcept { return lanes->targetLin; }
    const float* getSmoothGains() const noexcept { return lanes->smoothLin; }
    const SolverTables* getTables() const noexcept { return tables.get(); }
    int getSolveCount() const noexcept { return solveCount; }
    // The solver's model of the cascade response (dB) at the 783 evaluation points
    // for the current section gains, summed afresh.
    void modelledResponseDb (float* out783) const noexcept;
    // The same model as the solver carries it from solve to solve (updated row by row
    // as the section gains move); valid after a solve.
    const float* getCarriedModelDb() const noexcept { return responseDb; }

private:
    // A section's term in the solver's model: probe row `probe` plus `weight` times the
    // difference row to the next probe; probe -1 for no term.
    struct ModelTerm
    {
        int probe = -1;
        float weight = 0.0f;
    };
    ModelTerm modelTerm (float sectionDb) const noexcept;

    // Row additions of one model update: at most two rows out and two in per section.
    struct RowOps
    {
        CascadeRowOp ops[4 * kSolved];
        int count = 0;
        void add (const float* row, float scale, int lo, int hi) noexcept;
    };

    void solve (bool cold) noexcept;
    float wantedDb (const float* gains) noexcept; // fills wantDb, returns the largest move
    void moveTargets (const float* solution, const float* gains) noexcept;
    void addTerm (RowOps& ops, int section, ModelTerm term, float sign) const noexcept;
    void addDifference (RowOps& ops, int probe, int section, float scale) const noexcept;
    void applyRows (float* resp, const RowOps& ops) const noexcept;
    void accumulateModel (const float* sectionDb, float* resp, ModelTerm* terms, RowOps& ops) const noexcept;
    void updateModel (const ModelTerm* from, const ModelTerm* to, float* resp, RowOps& ops) const noexcept;
    void powerMeansDb (const float* resp, float* meanDb) noexcept;
    float processReference (float x) noexcept;
    float processOptimised (float x) noexcept;

    void setGlideCoefficients (double releaseSeconds) noexcept;

    double sampleRate = 48000.0;
    Mode mode = Mode::optimised;
    CascadeKernelSet kernels = bestCascadeKernels();
    std::unique_ptr<CascadeLanes> lanes; // 64-byte aligned lanes, filter state
    std::unique_ptr<RowOps> rowOps;      // solver scratch
    std::shared_ptr<const SolverTables> tables;
    float centreHz[kSolved] {};
    float wantDb[kSolved] {};
    float prevWantDb[kSolved] {};
    float solutionDb[kSolved] {};
    float stepDb[kSolved] {}; // solution moved between solves
    float smoothedDb[kSolved] {};
    // Solver scratch, sized here so a solve never allocates.
    float weight[kSolved] {};
    float trialDb[kSolved] {};
    ModelTerm trialTerms[kSolved] {};
    ModelTerm nextTerms[kSolved] {};
    float meanDb[kSolved] {};
    float responseDb[SolverTables::kPoints] {};
    float pointPower[SolverTables::kPoints] {};
    int solveCount = 0;
    // responseDb and trialTerms hold the model of solutionDb (kept between solves).
    bool modelCurrent = false;
    int solvesSinceFreshSum = 0;
};
} // namespace tsr
