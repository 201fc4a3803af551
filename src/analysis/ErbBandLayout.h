#pragma once

#include <array>
#include <cstdint>

namespace tsr
{
// The 32 analysis bands over the 481 bins of a 960-point FFT at 48 kHz (50 Hz per
// bin), built with the ERB rule of DeepFilterNet's filter bank: band edges evenly
// spaced on the ERB scale, rounded to bins, at least two bins per band. The audio
// path uses the upper edges in Hz at every host rate.
struct ErbBandLayout
{
    static constexpr int kBands = 32;
    static constexpr int kBins = 481;
    static constexpr float kBinHz = 50.0f;

    std::array<int32_t, kBands> size {};      // bins per band
    std::array<int32_t, kBands + 1> start {}; // first bin of each band; start[32] = 481
    std::array<float, kBands> upperHz {};     // start[b + 1] * 50

    ErbBandLayout();
};
} // namespace tsr
