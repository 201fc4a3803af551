#pragma once

#include "analysis/Framing.h"
#include "dsp/CascadeSection.h"

namespace tsr
{
// Per-section state of the HIGH CPU cascade, laid out lane by lane so the gain glide
// and the coefficient design can run eight sections at a time. Invariant after every
// processed sample: coefGain == smoothLin, and b0..a2 are the coefficients of
// coefGain (float values held in double).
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
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    CascadeSection design[kSections];

    void storeCoefficients (int j, const BiquadCoefficients& c) noexcept
    {
        b0[j] = c.b0;
        b1[j] = c.b1;
        b2[j] = c.b2;
        a1[j] = c.a1;
        a2[j] = c.a2;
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

// Whether this CPU runs the AVX2 kernels below.
bool cascadeKernelsAvailable() noexcept;

// AVX2 kernels (CascadeKernels_avx2.cpp). Both give results identical to the
// section-by-section reference: same operations, same order, no fused multiply-add.
// One sample's glide of all 264 gains and redesign of every group of eight whose
// gain moved.
void cascadeGlideAndDesignAvx2 (CascadeLanes& lanes) noexcept;
// n samples through glide, design and filters, in place, processed along
// anti-diagonals of (section, sample) so that up to 264 sections work at once.
void cascadeWavefrontAvx2 (CascadeLanes& lanes, float* samples, int n) noexcept;
// The solver's model step for one section: resp[k] += (1 - f) r0[k] + f r1[k] for
// k = lo .. hi - 1.
void cascadeAccumulateAvx2 (float* resp, const float* r0, const float* r1, float f, int lo, int hi) noexcept;
} // namespace tsr
