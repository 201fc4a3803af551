#pragma once

#include "dsp/CascadeSection.h"

#include <memory>
#include <vector>

namespace tsr
{
// Magnitude responses of the cascade's 261 solvable sections at eight probe gains,
// evaluated at three points per section (its lower edge, centre and upper edge), for
// one integer sample rate. Immutable once built; shared by every cascade of the
// process at that rate through a registry that holds non-owning references, so a
// rate's tables live while any cascade of that rate exists.
struct SolverTables
{
    static constexpr int kSections = 261;
    static constexpr int kPoints = 3 * kSections; // 783
    static constexpr int kProbes = 8;
    static constexpr float kProbeDb[kProbes] = { -3.0f, -6.0f, -12.0f, -20.0f, -30.0f, -45.0f, -60.0f, -72.0f };

    int rate = 0;
    float evalHz[kPoints] {};
    std::vector<float> responseDb; // [probe][section][point], 8 * 261 * 783 values
    // responseDb of probe t + 1 minus that of probe t: what the solver's model adds per
    // unit of interpolation weight. [probe][section][point], 7 * 261 * 783 values.
    std::vector<float> differenceDb;
    // Whether probe t's curves equal probe t + 1's for every section (the -60 and -72 dB
    // probes: sections stop at 0.001), so that moving between them changes nothing.
    bool sameAsNext[kProbes] {};
    // Each curve is cut to where it is more than this far from unity (dB): most sections
    // sit at shallow cuts, whose curves are a fraction of the deepest one's width.
    static constexpr float kRowFloorDb = 0.005f;
    // Index range of each stored curve (zero outside it) and of each difference row.
    int rowLo[kProbes][kSections] {};
    int rowHi[kProbes][kSections] {};
    int differenceLo[kProbes - 1][kSections] {};
    int differenceHi[kProbes - 1][kSections] {};
    int supportLo[kSections] {};
    int supportHi[kSections] {};

    const float* response (int probe, int section) const noexcept
    {
        return responseDb.data() + ((size_t) probe * kSections + (size_t) section) * kPoints;
    }

    const float* difference (int probe, int section) const noexcept
    {
        return differenceDb.data() + ((size_t) probe * kSections + (size_t) section) * kPoints;
    }

    // Builds the tables from the section designs and their centre frequencies.
    static std::shared_ptr<const SolverTables> build (int rate, const CascadeSection* sections, const float* centreHz);

    // Lookup-or-create under the process-wide mutex. Builds (about 12 MB) when no
    // cascade of this rate holds the tables; call it from preparation, never from
    // the audio thread.
    static std::shared_ptr<const SolverTables>
        forRate (int rate, const CascadeSection* sections, const float* centreHz);
};
} // namespace tsr
