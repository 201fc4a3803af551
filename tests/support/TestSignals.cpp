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

std::complex<double> steadyStateResponse (const std::function<float (float)>& process,
                                          double fs,
                                          double freqHz,
                                          double settleSeconds,
                                          double measureSeconds)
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

std::vector<float> impulseResponse (const std::function<void (float*, int)>& processBlock, int n)
{
    std::vector<float> h ((size_t) n, 0.0f);
    h[0] = 1.0f;
    processBlock (h.data(), n);
    return h;
}

std::vector<double> magnitudeDb (const std::vector<float>& h, double fs, const std::vector<double>& freqsHz)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> out;
    out.reserve (freqsHz.size());
    for (double f : freqsHz)
    {
        // The phasor is renewed every 1024 samples so rounding cannot drift.
        const std::complex<double> step = std::polar (1.0, -2.0 * kPi * f / fs);
        std::complex<double> acc = 0.0, phasor = 1.0;
        for (size_t i = 0; i < h.size(); ++i)
        {
            if (i % 1024 == 0)
                phasor = std::polar (1.0, -2.0 * kPi * f / fs * (double) i);
            acc += (double) h[i] * phasor;
            phasor *= step;
        }
        out.push_back (20.0 * std::log10 (std::abs (acc) + 1e-30));
    }
    return out;
}

std::vector<double>
    bandAveragedDb (const std::vector<float>& h, double fs, const float* edgesHz, int nBands, int points)
{
    std::vector<double> freqs;
    for (int b = 0; b < nBands; ++b)
        for (int i = 0; i < points; ++i)
            freqs.push_back (edgesHz[b] + (edgesHz[b + 1] - edgesHz[b]) * (i + 0.5) / points);
    const auto db = magnitudeDb (h, fs, freqs);
    std::vector<double> out;
    for (int b = 0; b < nBands; ++b)
    {
        double power = 0.0;
        for (int i = 0; i < points; ++i)
            power += std::pow (10.0, db[(size_t) (b * points + i)] / 10.0);
        out.push_back (10.0 * std::log10 (power / points));
    }
    return out;
}

double steadyStateGainDb (const std::function<float (float)>& process,
                          double fs,
                          double freqHz,
                          double settleSeconds,
                          double measureSeconds)
{
    return 20.0 * std::log10 (std::abs (steadyStateResponse (process, fs, freqHz, settleSeconds, measureSeconds)));
}
} // namespace tsr::test
