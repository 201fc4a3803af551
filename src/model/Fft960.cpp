/*
 * Wraps a KissFFT forward plan of kSize points and a work buffer: forward() scales the input by
 * 1/kSize into the buffer, then transforms the buffer into out, reinterpreted as kiss_fft_cpx,
 * which the static_assert permits.
 */
#include "model/Fft960.h"

#include <kissfft/kiss_fft.h>

#include <new>

namespace tsr
{

static_assert (sizeof (kiss_fft_cpx) == sizeof (std::complex<float>), "complex layouts must match");

Fft960::Fft960() : cfg_ (kiss_fft_alloc (kSize, 0, nullptr, nullptr)), work_ (new std::complex<float>[kSize])
{
    if (! cfg_)
    {
        // A constructor that throws never runs the destructor, so the buffer is freed here.
        delete[] work_;
        throw std::bad_alloc();
    }
}

Fft960::~Fft960()
{
    kiss_fft_free (cfg_);
    delete[] work_;
}

void Fft960::forward (const std::complex<float>* in, std::complex<float>* out)
{
    constexpr float scale = 1.0f / kSize;
    for (int i = 0; i < kSize; ++i)
        work_[i] = in[i] * scale;
    // Out of place: KissFFT allocates a temporary buffer for in-place calls.
    kiss_fft (cfg_, reinterpret_cast<const kiss_fft_cpx*> (work_), reinterpret_cast<kiss_fft_cpx*> (out));
}

} // namespace tsr
