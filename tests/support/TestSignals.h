#pragma once

#include <complex>
#include <functional>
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
} // namespace tsr::test
