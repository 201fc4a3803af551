/*
 * Computes a float dot product with eight-wide fused multiply-adds over unaligned loads.
 */
#include "dsp/FirKernels.h"

#include <immintrin.h>

namespace tsr
{
float firDotAvx2 (const float* a, const float* b, int n) noexcept
{
    // Four independent accumulators let successive fused multiply-adds proceed without waiting on
    // each other.
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int k = 0;
    for (; k + 32 <= n; k += 32)
    {
        acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (b + k), acc0);
        acc1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 8), _mm256_loadu_ps (b + k + 8), acc1);
        acc2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 16), _mm256_loadu_ps (b + k + 16), acc2);
        acc3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 24), _mm256_loadu_ps (b + k + 24), acc3);
    }
    // Eight-wide leftovers go into acc0 alone.
    for (; k + 8 <= n; k += 8)
        acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (b + k), acc0);
    // Horizontal reduction: the two 256-bit halves are added, then the high pair, then the last
    // two lanes.
    const __m256 sum8 = _mm256_add_ps (_mm256_add_ps (acc0, acc1), _mm256_add_ps (acc2, acc3));
    __m128 sum4 = _mm_add_ps (_mm256_castps256_ps128 (sum8), _mm256_extractf128_ps (sum8, 1));
    sum4 = _mm_add_ps (sum4, _mm_movehl_ps (sum4, sum4));
    sum4 = _mm_add_ss (sum4, _mm_shuffle_ps (sum4, sum4, 1));
    float sum = _mm_cvtss_f32 (sum4);
    // Scalar tail. For n = 255, seven blocks of 32 and three blocks of 8 cover 248 elements,
    // leaving 7 for this loop.
    for (; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}
} // namespace tsr
