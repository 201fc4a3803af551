/*
 * Checks sectionCoefficients for peaking and shelf sections against a double-precision evaluation
 * of the cookbook biquad formulas, across several sample rates and a gain sweep that reaches below
 * the 0.001 floor. A second test checks that unity gain gives coefficients whose numerator matches
 * the denominator exactly. cookbook reads the section's own cosW0 and alpha, so both sides start
 * from the same float design values.
 */
#include "dsp/CascadeSection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsr
{
namespace
{
// The cookbook coefficients, normalised by a0, evaluated in double from the same
// float design values.
BiquadCoefficients cookbook (const CascadeSection& s, double g)
{
    // Gains below 0.001 are evaluated as 0.001, so the 0.0001 case expects sectionCoefficients to
    // floor the gain the same way.
    g = std::max (g, 0.001);
    // A is the square root of the linear gain: g = 0.25 gives A = 0.5, a -6 dB peak or shelf.
    const double A = std::sqrt (g), c = s.cosW0, alpha = s.alpha;
    double b0, b1, b2, a0, a1, a2;
    if (s.kind == CascadeSection::Kind::peaking)
    {
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
    }
    else
    {
        const double beta = 2 * std::sqrt (A) * alpha;
        // One formula serves both shelves: sign +1 gives the low-shelf form and -1 mirrors it into
        // the high-shelf form.
        const double sign = s.kind == CascadeSection::Kind::lowShelf ? 1.0 : -1.0;
        b0 = A * ((A + 1) - sign * (A - 1) * c + beta);
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c);
        b2 = A * ((A + 1) - sign * (A - 1) * c - beta);
        a0 = (A + 1) + sign * (A - 1) * c + beta;
        a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * c);
        a2 = (A + 1) + sign * (A - 1) * c - beta;
    }
    // Dividing by a0 makes the leading denominator coefficient 1, so it is not returned.
    return { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0) };
}
} // namespace

TEST (CascadeSection, CoefficientsAreTheCookbookFormsWithinFloatRounding)
{
    const CascadeSection sections[] = {
        CascadeSection::peakingQ (75.0, 1.5, 48000.0),
        CascadeSection::peakingQ (2025.0, 40.5, 48000.0),
        CascadeSection::peakingQ (12775.0, 100.0, 48000.0),
        CascadeSection::peakingQ (4975.0, 99.5, 192000.0),
        CascadeSection::peakingOctaves (14000.0, 0.3, 48000.0),
        CascadeSection::peakingQ (1000.0, 1.0, 96000.0),
        CascadeSection::shelf (CascadeSection::Kind::lowShelf, 50.0, 48000.0),
        CascadeSection::shelf (CascadeSection::Kind::highShelf, 20700.0, 48000.0),
        CascadeSection::shelf (CascadeSection::Kind::highShelf, 20700.0, 192000.0),
    };
    for (const auto& s : sections)
        for (float g : { 0.0001f, 0.001f, 0.0158f, 0.25f, 0.5f, 0.9f, 0.999f, 1.0f, 1.2f, 1.5f })
        {
            const BiquadCoefficients got = sectionCoefficients (s, g);
            const BiquadCoefficients want = cookbook (s, g);
            // The tolerance is absolute for coefficients below 1 in magnitude and relative above
            // 1.
            const float tolerance = 8e-7f;
            EXPECT_NEAR (got.b0, want.b0, tolerance * std::max (1.0f, std::abs (want.b0))) << s.w0 << " g " << g;
            EXPECT_NEAR (got.b1, want.b1, tolerance * std::max (1.0f, std::abs (want.b1))) << s.w0 << " g " << g;
            EXPECT_NEAR (got.b2, want.b2, tolerance * std::max (1.0f, std::abs (want.b2))) << s.w0 << " g " << g;
            EXPECT_NEAR (got.a1, want.a1, tolerance * std::max (1.0f, std::abs (want.a1))) << s.w0 << " g " << g;
            EXPECT_NEAR (got.a2, want.a2, tolerance * std::max (1.0f, std::abs (want.a2))) << s.w0 << " g " << g;
        }
}

// With equal numerator and denominator coefficients and zero state a section passes
// its input unchanged, which is what makes the engine transparent at unity gains.
TEST (CascadeSection, UnityGainIsTheIdentityExactly)
{
    for (const auto& s : { CascadeSection::peakingQ (3025.0, 60.5, 48000.0),
                           CascadeSection::peakingOctaves (16000.0, 0.4, 96000.0),
                           CascadeSection::shelf (CascadeSection::Kind::lowShelf, 50.0, 192000.0),
                           CascadeSection::shelf (CascadeSection::Kind::highShelf, 20700.0, 48000.0) })
    {
        // At g = 1, A = 1, so b0 and a0 are equal in both forms and their ratio must round to
        // exactly 1.
        const BiquadCoefficients c = sectionCoefficients (s, 1.0f);
        EXPECT_EQ (c.b0, 1.0f);
        EXPECT_EQ (c.b1, c.a1);
        EXPECT_EQ (c.b2, c.a2);
    }
}
} // namespace tsr
