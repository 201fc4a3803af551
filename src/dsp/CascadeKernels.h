#pragma once

#include "analysis/Framing.h"
#include "dsp/CascadeSection.h"

namespace tsr
{
// Per-section state of the HIGH CPU cascade, laid out lane by lane so the gain glide
// and the coefficient design can run eight sections at a time.
//
// Control rate: a section's gain glides and its coefficients are redesigned once per
// `controlPeriod` samples, not on every sample. Section j updates before filtering
// the samples n with (n + j) % controlPeriod == 0 (n counts samples since init()),
// so in the wavefront kernels, which run section j on sample d - j along diagonal d,
// every section of a diagonal updates together. The glide coefficients are per
// control step. Invariant after every update: coefGain == smoothLin, and b0..a2 are
// the coefficients of coefGain (float values held in double).
struct CascadeLanes
{
    static constexpr int kSections = framing::fineGains;
    static constexpr int kGroups = kSections / 8;
    static constexpr int kWaveSize = kSections + 16;

    alignas (64) float targetLin[kSections];
    alignas (64) float smoothLin[kSections];
    alignas (64) float coefGain[kSections];
    alignas (64) float alpha[kSections];       // peaking alpha of each section
    alignas (64) float minusTwoCos[kSections]; // -2 cos(w0)
    alignas (64) double b0[kSections];
    alignas (64) double b1[kSections];
    alignas (64) double b2[kSections];
    alignas (64) double a1[kSections];
    alignas (64) double a2[kSections];
    alignas (64) double s1[kSections];
    alignas (64) double s2[kSections];
    // Wavefront buffers: entry j is the input of section j on the current diagonal.
    alignas (64) float wave[2][kWaveSize];
    float attackCoef = 0.0f;  // per control step
    float releaseCoef = 0.0f; // per control step
    int controlPeriod = 8;
    int phase = 0; // samples since init() modulo controlPeriod
    CascadeSection design[kSections];

    void storeCoefficients (int j, const BiquadCoefficients& c) noexcept
    {
        b0[j] = c.b0;
        b1[j] = c.b1;
        b2[j] = c.b2;
        a1[j] = c.a1;
        a2[j] = c.a2;
    }

    // One control step of section j: glide, and redesign when the gain moved.
    void updateSection (int j) noexcept
    {
        const float t = targetLin[j];
        const float s = smoothLin[j];
        const float g = t + (s - t) * (t < s ? attackCoef : releaseCoef);
        smoothLin[j] = g;
        if (g != coefGain[j])
        {
            coefGain[j] = g;
            storeCoefficients (j, sectionCoefficients (design[j], g));
        }
    }

    // The 264 sections in series on one sample: double-precision state, float
    // coefficients, float between sections.
    float runChain (float x) noexcept
    {
        double v = x;
        for (int j = 0; j < kSections; ++j)
        {
            const double y = b0[j] * v + s1[j];
            s1[j] = b1[j] * v - a1[j] * y + s2[j];
            s2[j] = b2[j] * v - a2[j] * y;
            v = (double) (float) y;
        }
        return (float) v;
    }
};

// Vector kernels for the cascade, chosen at start-up by what the CPU has. All of them
// give results identical to the section-by-section form: the same operations in the
// same order per section, no fused multiply-add.
enum class CascadeKernelSet
{
    portable,
    avx2,
    avx512
};

// The widest set this CPU runs.
CascadeKernelSet bestCascadeKernels() noexcept;

// n samples through control steps and filters, in place, processed along
// anti-diagonals of (section, sample) so that up to 264 sections work at once;
// advances lanes.phase. CascadeKernels_avx2.cpp and CascadeKernels_avx512.cpp.
void cascadeWavefrontAvx2 (CascadeLanes& lanes, float* samples, int n) noexcept;
void cascadeWavefrontAvx512 (CascadeLanes& lanes, float* samples, int n) noexcept;
// One step of the solver's model update: resp[k] += scale * row[k] for k = lo .. hi - 1.
struct CascadeRowOp
{
    const float* row;
    float scale;
    int lo;
    int hi;
};
// Applies ops[0..count) to resp in order.
void cascadeApplyRowsAvx2 (const CascadeRowOp* ops, int count, float* resp) noexcept;
void cascadeApplyRowsAvx512 (const CascadeRowOp* ops, int count, float* resp) noexcept;
// The solver's power means (CascadePowerMean.h) eight values at a time:
// power[k] = dbToPower (db[k]); values[k] = meanOfThreeToDb (values[k]).
void cascadeDbToPowerAvx2 (const float* db, float* power, int n) noexcept;
void cascadeMeanOfThreeToDbAvx2 (float* values, int n) noexcept;
} // namespace tsr
