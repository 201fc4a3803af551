#pragma once
// The 960-point forward complex FFT of the analysis framing (48 kHz, 10 ms hop,
// 20 ms window): out[k] = (1/960) * sum_n in[n] * e^(-j 2 pi n k / 960).
// KissFFT does the transform (mixed radix 4, 4, 4, 3, 5); the 1/960 scale is
// applied to the input on the way into a work buffer, so a call allocates
// nothing and in and out may be the same array.
#include <complex>

struct kiss_fft_state;

namespace tsr
{

class Fft960
{
public:
    static constexpr int kSize = 960;

    Fft960();
    ~Fft960();
    Fft960 (const Fft960&) = delete;
    Fft960& operator= (const Fft960&) = delete;

    void forward (const std::complex<float>* in, std::complex<float>* out);

private:
    kiss_fft_state* cfg_ = nullptr;
    std::complex<float>* work_ = nullptr; // kSize scaled input values
};

} // namespace tsr
