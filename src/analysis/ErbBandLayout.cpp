#include "analysis/ErbBandLayout.h"

#include <cmath>
#include <cstddef>

namespace tsr
{
ErbBandLayout::ErbBandLayout()
{
    // The ERB filter-bank rule: equal steps on the ERB scale from 0 to 24 kHz, band
    // edges rounded to bins, bands narrower than two bins widened and the excess
    // carried into the next band. Computed in single precision.
    const auto erb = [] (float f) { return 9.265f * std::log (1.0f + f / 228.84552f); };
    const float step = erb (24000.0f) / (float) numBands;

    int previous = 0, carried = 0, total = 0;
    for (int i = 1; i <= numBands; ++i)
    {
        const float f = 228.84552f * (std::exp ((float) i * step / 9.265f) - 1.0f);
        const int b = (int) std::lround (f / hzPerBin);
        int n = b - previous - carried;
        if (n < 2)
        {
            carried = 2 - n;
            n = 2;
        }
        else
            carried = 0;
        previous = b;
        size[i - 1] = n;
        total += n;
    }
    size[numBands - 1] += 1;
    total += 1;
    if (total > numBins)
        size[numBands - 1] -= total - numBins;

    start[0] = 0;
    for (int b = 0; b < numBands; ++b)
    {
        start[b + 1] = start[b] + size[b];
        upperHz[b] = (float) start[b + 1] * hzPerBin;
    }
}

std::array<float, ErbBandLayout::numBands + 1> ErbBandLayout::fullBandEdgesHz (float nyquistHz) const noexcept
{
    std::array<float, numBands + 1> e {};
    for (int b = 0; b < numBands - 1; ++b)
        e[(std::size_t) b + 1] = upperHz[(std::size_t) b];
    e[numBands] = nyquistHz;
    return e;
}

int ErbBandLayout::bandOfBin (int bin) const noexcept
{
    for (int b = 0; b < numBands; ++b)
        if (bin < start[b + 1])
            return bin >= start[b] ? b : -1;
    return -1;
}
} // namespace tsr
