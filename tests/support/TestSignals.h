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
std::complex<double> steadyStateResponse (const std::function<float (float)>& process, double fs, double freqHz,
                                          double settleSeconds = 0.5, double measureSeconds = 0.5);

// 20 log10 of the magnitude of steadyStateResponse().
double steadyStateGainDb (const std::function<float (float)>& process, double fs, double freqHz,
                          double settleSeconds = 0.5, double measureSeconds = 0.5);
} // namespace tsr::test
