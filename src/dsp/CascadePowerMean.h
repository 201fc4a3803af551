#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tsr
{
// The solver's power mean of a section's three evaluation points,
// 10 log10 ((10^(r0/10) + 10^(r1/10) + 10^(r2/10)) / 3 + 1e-12), with polynomial
// exp2 and log2 instead of the library's calls. Written as a fixed sequence of float
// operations so that the AVX2 kernels (cascadeDbToPowerAvx2, cascadeMeanOfThreeToDbAvx2)
// that run it eight values at a time give the same bits; relative error of each step below 2e-7,
// so the mean is within 1e-5 dB of the exact value.
namespace powermean
{
constexpr float kLog2Of10Over10 = 0.332192809f; // dB -> log2 of power
constexpr float kTenLog10Of2 = 3.01029996f;     // log2 of power -> dB
// exp2 on [-0.5, 0.5]: Taylor coefficients of 2^f = e^(f ln 2).
constexpr float kE1 = 0.693147181f, kE2 = 0.240226507f, kE3 = 0.0555041087f, kE4 = 0.00961812911f, kE5 = 0.00133335581f,
                kE6 = 0.000154035304f;
// log2(m) = 2/ln2 * atanh(z), z = (m - 1)/(m + 1), m in [sqrt(1/2), sqrt(2)).
constexpr float kL1 = 2.88539008f, kL3 = 0.961796694f, kL5 = 0.577078016f, kL7 = 0.412198583f, kL9 = 0.320598898f;
constexpr float kSqrt2 = 1.41421356f;

inline float exp2Poly (float u) noexcept
{
    u = u < -100.0f ? -100.0f : (u > 100.0f ? 100.0f : u);
    const float n = std::nearbyint (u);
    const float f = u - n;
    const float p = 1.0f + f * (kE1 + f * (kE2 + f * (kE3 + f * (kE4 + f * (kE5 + f * kE6)))));
    const auto bits = (std::uint32_t) ((int) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// For normal positive x.
inline float log2Poly (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    float e = (float) ((int) (bits >> 23) - 127);
    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    if (m > kSqrt2)
    {
        m = m * 0.5f;
        e = e + 1.0f;
    }
    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    return e + z * (kL1 + z2 * (kL3 + z2 * (kL5 + z2 * (kL7 + z2 * kL9))));
}

// 10^(r/10): a point's response in dB as power.
inline float dbToPower (float r) noexcept { return exp2Poly (r * kLog2Of10Over10); }

// 10 log10 (sum / 3 + 1e-12): the power mean in dB of three points whose powers sum
// to `sum`.
inline float meanOfThreeToDb (float sum) noexcept { return kTenLog10Of2 * log2Poly (sum / 3.0f + 1e-12f); }
} // namespace powermean
} // namespace tsr
