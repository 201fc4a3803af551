/*
 * Builds and caches per-rate tables of section magnitude responses. build() evaluates each
 * section's biquad, designed at each probe gain, in dB at three points per section, trims every
 * curve to where it departs from unity, and stores differences between neighbouring probes with
 * their index ranges. forRate() hands out one shared instance per rate, building again only after
 * every holder has released it.
 */
#include "dsp/SolverTables.h"

#include <cmath>
#include <complex>
#include <map>
#include <mutex>

namespace tsr
{
constexpr float SolverTables::kProbeDb[SolverTables::kProbes];

std::shared_ptr<const SolverTables>
    SolverTables::build (int rate, const CascadeSection* sections, const float* centreHz)
{
    auto tables = std::make_shared<SolverTables>();
    tables->rate = rate;
    std::vector<float> response ((size_t) kProbes * kSections * kPoints, 0.0f);
    // Start of probe t, section j in the flat [probe][section][point] layout.
    auto row = [&response] (int t, int j) { return response.data() + ((size_t) t * kSections + (size_t) j) * kPoints; };

    for (int m = 0; m < kSections; ++m)
    {
        // Edges lie halfway to the neighbouring centres, moved 0.001 Hz inward; the outermost
        // sections use the centre plus or minus 25 Hz. For centres at 100 and 150 Hz the first
        // section's upper edge is 124.999 and the second's lower edge 125.001.
        const float lower = (m == 0 ? centreHz[0] - 25.0f : (centreHz[m - 1] + centreHz[m]) / 2.0f) + 0.001f;
        const float upper = (m < kSections - 1 ? (centreHz[m] + centreHz[m + 1]) / 2.0f : centreHz[m] + 25.0f) - 0.001f;
        tables->evalHz[3 * m] = lower;
        tables->evalHz[3 * m + 1] = centreHz[m];
        tables->evalHz[3 * m + 2] = upper;
    }

    // e^(-i w) at every evaluation point, shared by all sections and probes.
    std::vector<std::complex<double>> z1 (kPoints), z2 (kPoints);
    for (int k = 0; k < kPoints; ++k)
    {
        // Angular frequency in radians per sample, so z1 and z2 are z^-1 and z^-2 on the unit
        // circle.
        const double w = 2.0 * 3.14159265358979323846 * (double) tables->evalHz[k] / (double) rate;
        z1[(size_t) k] = std::polar (1.0, -w);
        z2[(size_t) k] = std::polar (1.0, -2.0 * w);
    }

    for (int t = 0; t < kProbes; ++t)
    {
        // The -60 and -72 dB probes give the same curves: sections stop at 0.001.
        const float gp = std::max ((float) std::pow (10.0, kProbeDb[t] / 20.0), 0.001f);
        for (int j = 0; j < kSections; ++j)
        {
            const BiquadCoefficients c = sectionCoefficients (sections[j], gp);
            float* out = row (t, j);
            for (int k = 0; k < kPoints; ++k)
            {
                const auto n = (double) c.b0 + (double) c.b1 * z1[(size_t) k] + (double) c.b2 * z2[(size_t) k];
                const auto d = 1.0 + (double) c.a1 * z1[(size_t) k] + (double) c.a2 * z2[(size_t) k];
                // 10 log10 of |N|^2 / |D|^2 gives the magnitude in dB; the 1e-24 floors keep a
                // zero denominator or a zero response finite.
                out[k] = (float) (10.0 * std::log10 (std::norm (n) / std::max (std::norm (d), 1e-24) + 1e-24));
            }
        }
    }

    // A section's support: where its deepest curve is more than 0.05 dB from unity.
    for (int j = 0; j < kSections; ++j)
    {
        int lo = kPoints, hi = 0;
        // Support comes from the last, deepest probe alone; with no point above 0.05 dB, lo stays
        // at kPoints and hi at 0, and min() below turns that into the empty range 0..0.
        const float* r = row (kProbes - 1, j);
        for (int k = 0; k < kPoints; ++k)
            if (std::abs (r[k]) > 0.05f)
            {
                lo = std::min (lo, k);
                hi = k + 1;
            }
        tables->supportLo[j] = std::min (lo, hi);
        tables->supportHi[j] = hi;
    }

    // Each curve is kept where it is more than kRowFloorDb from unity within its
    // section's support, and zero elsewhere.
    for (int t = 0; t < kProbes; ++t)
        for (int j = 0; j < kSections; ++j)
        {
            float* r = row (t, j);
            // Starting inverted means a row with no point above the floor ends as an empty range
            // at supportLo and is zeroed everywhere.
            int lo = tables->supportHi[j], hi = tables->supportLo[j];
            for (int k = tables->supportLo[j]; k < tables->supportHi[j]; ++k)
                if (std::abs (r[k]) > kRowFloorDb)
                {
                    lo = std::min (lo, k);
                    hi = k + 1;
                }
            lo = std::min (lo, hi);
            for (int k = 0; k < kPoints; ++k)
                if (k < lo || k >= hi)
                    r[k] = 0.0f;
            tables->rowLo[t][j] = lo;
            tables->rowHi[t][j] = hi;
        }
    tables->responseDb = response;

    tables->differenceDb.resize ((size_t) (kProbes - 1) * kSections * kPoints);
    for (int t = 0; t + 1 < kProbes; ++t)
    {
        tables->sameAsNext[t] = true;
        for (int j = 0; j < kSections; ++j)
        {
            const float* r0 = row (t, j);
            const float* r1 = row (t + 1, j);
            float* out = tables->differenceDb.data() + ((size_t) t * kSections + (size_t) j) * kPoints;
            for (int k = 0; k < kPoints; ++k)
            {
                out[k] = r1[k] - r0[k];
                tables->sameAsNext[t] = tables->sameAsNext[t] && out[k] == 0.0f;
            }
            const bool empty0 = tables->rowLo[t][j] >= tables->rowHi[t][j];
            const bool empty1 = tables->rowLo[t + 1][j] >= tables->rowHi[t + 1][j];
            // The difference range is the hull of both rows' ranges, an empty row contributing
            // nothing; outside it both trimmed rows are zero, so the difference is too.
            tables->differenceLo[t][j] = empty0   ? tables->rowLo[t + 1][j]
                                         : empty1 ? tables->rowLo[t][j]
                                                  : std::min (tables->rowLo[t][j], tables->rowLo[t + 1][j]);
            tables->differenceHi[t][j] = empty0   ? tables->rowHi[t + 1][j]
                                         : empty1 ? tables->rowHi[t][j]
                                                  : std::max (tables->rowHi[t][j], tables->rowHi[t + 1][j]);
        }
    }
    return tables;
}

std::shared_ptr<const SolverTables>
    SolverTables::forRate (int rate, const CascadeSection* sections, const float* centreHz)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const SolverTables>> registry;

    // The build runs under the lock, so every caller, for any rate, waits for it.
    const std::lock_guard<std::mutex> lock (mutex);
    auto& slot = registry[rate];
    // lock() is null both for a new slot and for tables whose last holder has gone; expired slots
    // stay in the map and are refilled.
    if (auto existing = slot.lock())
        return existing;
    auto created = build (rate, sections, centreHz);
    slot = created;
    return created;
}
} // namespace tsr
