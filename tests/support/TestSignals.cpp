/*
 * Reproducible test signals and the measurements that tests make of processors. The generators
 * give white noise, pink noise built on it, and a formant-filtered synthetic voice. The
 * measurements either correlate a processor's output with a settled sine or evaluate the DTFT of
 * an impulse response; bandAveragedDb is built on magnitudeDb and steadyStateGainDb on
 * steadyStateResponse. resampleFrom48k changes rate by truncating or zero-padding one whole-clip
 * FFT, and siSdrDb scores an estimate against a reference.
 */
#include "support/TestSignals.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace tsr::test
{
std::vector<float> whiteNoise (int n, unsigned seed, float amplitude)
{
    // A fixed seed fixes the whole sequence, so equal arguments give equal vectors.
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
    // n must be at least 1 because the sum is divided by n. The result is exact when the window
    // holds whole periods, as 24000 samples at 1000 Hz and 48 kHz do.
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
    // n must be at least 1, and the processor receives the whole impulse as a single block of n
    // samples.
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
        // The tiny offset keeps the logarithm finite, so a zero response reads as -600 dB.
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

std::vector<float> syntheticVoice48k (double seconds, const std::vector<std::pair<double, double>>& phrases)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double fs = 48000.0;
    // Formant frequencies (Hz) of five vowels; bandwidths grow with frequency.
    const double vowels[5][3] = {
        { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 }, { 570, 840, 2410 }, { 300, 870, 2240 }
    };
    // The gain of a resonator, normalised to 1 at 0 Hz and to centre / bandwidth at its centre
    // frequency.
    const auto resonance = [] (double f, double centre, double bandwidth)
    { return centre * centre / std::sqrt (std::pow (centre * centre - f * f, 2.0) + std::pow (bandwidth * f, 2.0)); };

    const int n = (int) std::lround (seconds * fs);
    std::vector<float> out ((size_t) n, 0.0f);
    constexpr double syllable = 0.25, gap = 0.03, ramp = 0.025;
    int syllableIndex = 0;
    for (const auto& [start, end] : phrases)
        for (double t0 = start; t0 + syllable <= end + 1.0e-9; t0 += syllable + gap, ++syllableIndex)
        {
            const auto& v = vowels[syllableIndex % 5];
            const double basePitch = 110.0 + 12.0 * (syllableIndex % 4);
            const int from = (int) std::lround (t0 * fs), count = (int) std::lround (syllable * fs);
            double phase = 0.0;
            std::vector<double> amp;
            for (int i = 0; i < count && from + i < n; ++i)
            {
                const double t = i / fs;
                // The pitch rises by up to 15 % at mid-syllable and returns to the base at both
                // ends.
                const double f0 = basePitch * (1.0 + 0.15 * std::sin (kPi * t / syllable));
                phase += 2.0 * kPi * f0 / fs;
                // Harmonic amplitudes are recomputed only every 64 samples; each is the product of
                // five resonances divided by the harmonic number.
                if (i % 64 == 0)
                {
                    amp.clear();
                    for (int k = 1; k * f0 < 7500.0; ++k)
                    {
                        const double f = k * f0;
                        amp.push_back (resonance (f, v[0], 60.0 + 0.05 * v[0]) * resonance (f, v[1], 70.0 + 0.05 * v[1])
                                       * resonance (f, v[2], 110.0) * resonance (f, 3500.0, 200.0)
                                       * resonance (f, 4500.0, 250.0) / k);
                    }
                }
                double y = 0.0;
                // Repeated multiplication by e^{i phase} gives e^{i k phase} for harmonic k, whose
                // imaginary part is sin(k phase).
                const std::complex<double> step = std::polar (1.0, phase);
                std::complex<double> z = step;
                for (double a : amp)
                {
                    y += a * z.imag();
                    z *= step;
                }
                // A raised-cosine fade of 25 ms at each syllable edge: edge 0 gives gain 0 and
                // edge 1 gives gain 1.
                const double edge = std::min ({ 1.0, t / ramp, (syllable - t) / ramp });
                out[(size_t) (from + i)] = (float) (y * 0.5 * (1.0 - std::cos (kPi * edge)));
            }
        }
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    if (peak > 0.0f)
        for (float& x : out)
            x *= 0.3f / peak;
    return out;
}

std::vector<float> pinkNoise48k (int n, unsigned seed)
{
    const auto white = whiteNoise (n, seed, 1.0f);
    std::vector<float> out ((size_t) n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    const int fade = 960;
    for (int i = 0; i < n; ++i)
    {
        const double w = white[(size_t) i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        // b6 is updated after the sum, so each output holds both the previous and the current
        // white sample's term.
        b6 = w * 0.115926;
        // Linear fades of 960 samples reach zero at the first and last sample.
        const double edge = std::min ({ 1.0, (double) i / fade, (double) (n - 1 - i) / fade });
        out[(size_t) i] = (float) (0.1 / 0.6 * pink * edge);
    }
    return out;
}

std::vector<float> resampleFrom48k (const std::vector<float>& x, double fs, double maxHz)
{
    const int n = (int) x.size();
    const int m = (int) std::lround (fs * n / 48000.0);
    using Config = std::unique_ptr<kiss_fft_state, decltype (&kiss_fft_free)>;
    std::vector<kiss_fft_cpx> spectrum ((size_t) n), resized ((size_t) m), out ((size_t) m);
    std::vector<kiss_fft_cpx> in ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = { x[(size_t) i], 0.0f };
    Config forward (kiss_fft_alloc (n, 0, nullptr, nullptr), &kiss_fft_free);
    Config inverse (kiss_fft_alloc (m, 1, nullptr, nullptr), &kiss_fft_free);
    kiss_fft (forward.get(), in.data(), spectrum.data());

    // Bins below both Nyquist frequencies and maxHz keep their place; the rest are
    // dropped or 0.
    const int keep = std::min ((std::min (n, m) - 1) / 2, (int) (maxHz * n / 48000.0));
    for (auto& c : resized)
        c = { 0.0f, 0.0f };
    for (int k = 0; k <= keep; ++k)
    {
        resized[(size_t) k] = spectrum[(size_t) k];
        if (k > 0)
            resized[(size_t) (m - k)] = spectrum[(size_t) (n - k)];
    }
    kiss_fft (inverse.get(), resized.data(), out.data());
    std::vector<float> y ((size_t) m);
    for (int i = 0; i < m; ++i)
        y[(size_t) i] = out[(size_t) i].r / (float) n;
    return y;
}

double siSdrDb (const std::vector<float>& estimate, const std::vector<float>& reference, int from, int to)
{
    double dot = 0.0, energy = 0.0;
    for (int i = from; i < to; ++i)
    {
        dot += (double) estimate[(size_t) i] * reference[(size_t) i];
        energy += (double) reference[(size_t) i] * reference[(size_t) i];
    }
    // alpha projects the estimate onto the reference, so rescaling the estimate leaves the score
    // unchanged. An estimate of exactly 2 × reference has zero error and is capped by the 1e-30
    // floor.
    const double alpha = dot / std::max (energy, 1.0e-30);
    double target = 0.0, error = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double s = alpha * reference[(size_t) i];
        target += s * s;
        error += (estimate[(size_t) i] - s) * (estimate[(size_t) i] - s);
    }
    return 10.0 * std::log10 (target / std::max (error, 1.0e-30));
}
} // namespace tsr::test
