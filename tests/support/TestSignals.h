#pragma once

#include <complex>
#include <functional>
#include <utility>
#include <vector>

namespace tsr::test
{
// Uniform white noise in [-amplitude, amplitude], reproducible from the seed.
std::vector<float> whiteNoise (int n, unsigned seed, float amplitude = 0.5f);

// Complex steady-state response of a sample-by-sample processor at freqHz: a unit
// sine runs through it for settleSeconds, then the output is correlated with the
// sine over measureSeconds. Its magnitude is the gain, its argument the phase.
std::complex<double> steadyStateResponse (const std::function<float (float)>& process,
                                          double fs,
                                          double freqHz,
                                          double settleSeconds = 0.5,
                                          double measureSeconds = 0.5);

// The first n output samples of an in-place block processor fed a unit impulse.
std::vector<float> impulseResponse (const std::function<void (float*, int)>& processBlock, int n);

// Magnitude (dB) of the impulse response h at each frequency (DTFT of h).
std::vector<double> magnitudeDb (const std::vector<float>& h, double fs, const std::vector<double>& freqsHz);

// Power-averaged magnitude (dB) of h over each band, from `points` evenly spaced
// frequencies between consecutive band edges (nBands + 1 values in Hz).
std::vector<double>
    bandAveragedDb (const std::vector<float>& h, double fs, const float* edgesHz, int nBands, int points = 64);

// 20 log10 of the magnitude of steadyStateResponse().
double steadyStateGainDb (const std::function<float (float)>& process,
                          double fs,
                          double freqHz,
                          double settleSeconds = 0.5,
                          double measureSeconds = 0.5);

// A synthetic voice at 48 kHz: a harmonic source (falling 6 dB per octave, up to
// 7.5 kHz) through five vowel formants, in syllables of about 0.25 s with a gliding
// pitch. Phrases are the [start, end) times in seconds; silence elsewhere. Peak
// level about 0.3. Deterministic.
std::vector<float> syntheticVoice48k (double seconds, const std::vector<std::pair<double, double>>& phrases);

// Pink noise (-3 dB per octave from white noise by Paul Kellet's filter) at 48 kHz,
// RMS about 0.1, with 20 ms fades at both ends. Reproducible from the seed.
std::vector<float> pinkNoise48k (int n, unsigned seed);

// Band-limited resampling of a whole clip from 48 kHz to fs by FFT (the clip is
// taken as one period); fs * n / 48000 must be a whole number of samples. Keeps what
// lies below both Nyquist frequencies and below maxHz, exactly and without delay;
// fs = 48000 only band-limits.
std::vector<float> resampleFrom48k (const std::vector<float>& x, double fs, double maxHz = 24000.0);

// Scale-invariant signal-to-distortion ratio (dB) of estimate against reference over
// samples [from, to).
double siSdrDb (const std::vector<float>& estimate, const std::vector<float>& reference, int from, int to);
} // namespace tsr::test
