/*
 * Picks the AVX2 kernel when cpuHasAvx2Fma reports support, and otherwise runs a portable
 * four-lane loop.
 */
#include "dsp/FirKernels.h"

#include "dsp/CpuFeatures.h"

namespace tsr
{
float firDot (const float* a, const float* b, int n) noexcept
{
    if (cpuHasAvx2Fma())
        return firDotAvx2 (a, b, n);
    float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    int k = 0;
    for (; k + 4 <= n; k += 4)
        for (int j = 0; j < 4; ++j)
            acc[j] += a[k + j] * b[k + j];
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    // Scalar tail for an n that is not a multiple of 4; n = 255 leaves 3 products here.
    for (; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}
} // namespace tsr
