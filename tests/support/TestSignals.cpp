#include "support/TestSignals.h"

#include <cmath>
#include <random>

namespace tsr::test
{
std::vector<float> whiteNoise (int n, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

std::complex<double> steadyStateResponse (const std::function<float (float)>& process, double fs, double freqHz,
                                          double settleSeconds, double measureSeconds)
{
    constexpr double kPi = 3.14159265358979323846;
    const int settle = (int) (fs * settleSeconds);
    const int n = (int) (fs * measureSeconds);
    std::complex<double> acc = 0.0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double phase = 2.0 * kPi * freqHz * i / fs;
        const float y = process ((float) std::sin (phase));
        if (i >= settle)
            acc += (double) y * std::polar (1.0, phase); // y * e^{i phase}
    }
    // For y = g sin(phase + p): the correlation is g/2 * (sin p + i cos p) * n.
    acc *= 2.0 / n;
    return { acc.imag(), acc.real() }; // g * (cos p + i sin p)
}

double steadyStateGainDb (const std::function<float (float)>& process, double fs, double freqHz, double settleSeconds,
                          double measureSeconds)
{
    return 20.0 * std::log10 (std::abs (steadyStateResponse (process, fs, freqHz, settleSeconds, measureSeconds)));
}
} // namespace tsr::test
