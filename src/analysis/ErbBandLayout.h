#pragma once

#include "analysis/Framing.h"

#include <array>

namespace tsr
{
// The 32 analysis bands over the 481 bins of a 960-point FFT at 48 kHz (50 Hz per
// bin), laid out on the ERB scale with at least two bins per band. The audio path
// uses the band edges in Hz at every host rate.
struct ErbBandLayout
{
    static constexpr int numBands = framing::bands;
    static constexpr int numBins = framing::bins;
    static constexpr float hzPerBin = 50.0f;

    std::array<int, numBands> size {};
    std::array<int, numBands + 1> start {}; // start[32] == 481
    std::array<float, numBands> upperHz {}; // start[b + 1] * 50

    ErbBandLayout();

    int bandOfBin (int bin) const noexcept;

    // The 33 edges of a split from DC to nyquistHz: 0, the upper edges of bands
    // 0..30, then nyquistHz in place of the top band's own edge. Bands built on
    // these edges sum to the full band.
    std::array<float, numBands + 1> fullBandEdgesHz (float nyquistHz) const noexcept;
};
} // namespace tsr
