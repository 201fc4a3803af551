#pragma once

namespace tsr
{
// One equaliser section of the HIGH CPU cascade: its design at the host rate and the
// computation of its RBJ cookbook coefficients (normalised by a0) for a linear gain.
// The optimised and the reference paths of the cascade, and the solver tables, all
// use this one definition, so they agree to the bit.
struct CascadeSection
{
    enum class Kind
    {
        peaking,
        lowShelf,
        highShelf
    };

    Kind kind = Kind::peaking;
    float w0 = 0.0f;
    float cosW0 = 1.0f;
    float sinW0 = 0.0f;
    // Peaking: sin(w0) / (2Q) or the bandwidth form. Shelves (slope 1): sin(w0)/2 * sqrt(2),
    // so that beta = 2 sqrt(A) alpha.
    float alpha = 0.0f;

    // Designs the section for frequency f (Hz) at rate fs; q is used by peaking sections.
    static CascadeSection peakingQ (double f, double q, double fs);
    static CascadeSection peakingOctaves (double f, double octaves, double fs);
    static CascadeSection shelf (Kind kind, double f, double fs);
};

struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Coefficients for linear gain g (floored at 0.001). The peaking form is the cookbook
// one multiplied through by A / A, so it needs one division instead of five:
// b0 = 1 + alpha (g - 1) / (A + alpha), b1 = a1 = -2 cos(w0) A / (A + alpha),
// b2 = (A - alpha g) / (A + alpha), a2 = (A - alpha) / (A + alpha).
// At g = 1 every kind is the identity exactly (b0 = 1, b1 = a1, b2 = a2).
inline BiquadCoefficients sectionCoefficients (const CascadeSection& s, float g) noexcept
{
    g = g > 0.001f ? g : 0.001f;
    const float A = __builtin_sqrtf (g);
    BiquadCoefficients c;
    if (s.kind == CascadeSection::Kind::peaking)
    {
        const float inv = 1.0f / (A + s.alpha);
        c.b0 = 1.0f + (s.alpha * (g - 1.0f)) * inv;
        c.b1 = ((-2.0f * s.cosW0) * A) * inv;
        c.b2 = (A - s.alpha * g) * inv;
        c.a1 = c.b1;
        c.a2 = (A - s.alpha) * inv;
        return c;
    }

    const float beta = 2.0f * __builtin_sqrtf (A) * s.alpha;
    const float ap1 = A + 1.0f;
    const float am1 = A - 1.0f;
    if (s.kind == CascadeSection::Kind::lowShelf)
    {
        const float a0 = ap1 + am1 * s.cosW0 + beta;
        c.b0 = A * (ap1 - am1 * s.cosW0 + beta) / a0;
        c.b1 = 2.0f * A * (am1 - ap1 * s.cosW0) / a0;
        c.b2 = A * (ap1 - am1 * s.cosW0 - beta) / a0;
        c.a1 = -2.0f * (am1 + ap1 * s.cosW0) / a0;
        c.a2 = (ap1 + am1 * s.cosW0 - beta) / a0;
    }
    else
    {
        const float a0 = ap1 - am1 * s.cosW0 + beta;
        c.b0 = A * (ap1 + am1 * s.cosW0 + beta) / a0;
        c.b1 = -2.0f * A * (am1 + ap1 * s.cosW0) / a0;
        c.b2 = A * (ap1 + am1 * s.cosW0 - beta) / a0;
        c.a1 = 2.0f * (am1 - ap1 * s.cosW0) / a0;
        c.a2 = (ap1 - am1 * s.cosW0 - beta) / a0;
    }
    return c;
}
} // namespace tsr
