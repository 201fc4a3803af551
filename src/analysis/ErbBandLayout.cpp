#include "analysis/ErbBandLayout.h"

#include <cmath>

namespace tsr
{
namespace
{
float hzToErb (float hz) { return 9.265f * std::log (1.0f + hz / 228.84552f); }
float erbToHz (float erb) { return 228.84552f * (std::exp (erb / 9.265f) - 1.0f); }
} // namespace

ErbBandLayout::ErbBandLayout()
{
    // Single precision throughout, as the network's training front end computes it.
    const float step = hzToErb (24000.0f) / (float) kBands;
    int previousBin = 0;
    int carried = 0;
    for (int i = 1; i <= kBands; ++i)
    {
        const float f = erbToHz ((float) i * step);
        const int bin = (int) std::round (f / kBinHz); // half away from zero
        int n = bin - previousBin - carried;
        if (n < 2)
        {
            carried = 2 - n;
            n = 2;
        }
        else
        {
            carried = 0;
        }
        size[(size_t) (i - 1)] = n;
        previousBin = bin;
    }
    size[kBands - 1] += 1;

    int total = 0;
    for (int n : size)
        total += n;
    if (total > kBins)
        size[kBands - 1] -= total - kBins;

    start[0] = 0;
    for (int b = 0; b < kBands; ++b)
        start[(size_t) b + 1] = start[(size_t) b] + size[(size_t) b];
    for (int b = 0; b < kBands; ++b)
        upperHz[(size_t) b] = (float) start[(size_t) b + 1] * kBinHz;
}
} // namespace tsr
