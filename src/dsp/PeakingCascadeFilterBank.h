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
// per sample and the sections are redesigned from the glided gains.
//
// Two ways to run the same filter:
// - Mode::optimised (default) redesigns only groups of sections whose glided gain
//   moved, with AVX2 where the CPU has it, and processBlock() runs all sections at
//   once along anti-diagonals of (section, sample);
// - Mode::reference redesigns all 264 sections on every sample, one after the other;
//   tests and benchmarks compare against it. Both give identical output.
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
    // for the current section gains.
    void modelledResponseDb (float* out783) const noexcept;

private:
    void solve (bool cold) noexcept;
    void accumulateModel (const float* sectionDb, float* resp) const noexcept;
    float processReference (float x) noexcept;
    float processOptimised (float x) noexcept;

    double sampleRate = 48000.0;
    Mode mode = Mode::optimised;
    std::unique_ptr<CascadeLanes> lanes; // 64-byte aligned lanes, filter state
    std::shared_ptr<const SolverTables> tables;
    float centreHz[kSolved] {};
    float wantDb[kSolved] {};
    float prevWantDb[kSolved] {};
    float solutionDb[kSolved] {};
    float smoothedDb[kSolved] {};
    // Solver scratch, sized here so a solve never allocates.
    float weight[kSolved] {};
    float trialDb[kSolved] {};
    float responseDb[SolverTables::kPoints] {};
    int solveCount = 0;
};
} // namespace tsr
