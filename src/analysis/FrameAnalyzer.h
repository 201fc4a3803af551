#pragma once

#include "analysis/AnalysisWindow.h"
#include "analysis/ErbBandLayout.h"
#include "analysis/Framing.h"
#include "analysis/TsnEngine.h"
#include "model/Fft960.h"

#include <complex>

namespace tsr
{
// Turns 480-sample hops of 48 kHz mono audio into what the audio path needs from
// the network: 32 band gains, the deep-filtered spectrum of the lowest 256 bins,
// the raw spectrum for metering and a voice probability. Owned and run by the
// inference worker.
class FrameAnalyzer
{
public:
    static constexpr int hop = framing::hop;
    static_assert (Fft960::kSize == framing::fftSize, "the analysis FFT spans the window");
    static constexpr int numBins = ErbBandLayout::numBins;
    static constexpr int dfBins = DfRecords::bins;
    static constexpr int historyHops = DfRecords::taps;

    FrameAnalyzer();

    // Parses and binds the weights; on failure the message goes to the engine's lastError.
    bool loadBlob (const void* data, std::size_t size);

    // Analyses the hop held in input (fill == 480).
    void processHop();

    // Analyser and engine state back to start (engineActive and startupBlend stay).
    void reset();

    // Appends one sample to the current hop; true when the hop is complete.
    bool append (float x) noexcept
    {
        input[fill++] = x;
        return fill == hop;
    }
    void clearFill() noexcept { fill = 0; }

    const ErbBandLayout layout;
    TsnEngine engine;

    float input[hop] {};
    int fill = 0;
    float prev[hop] {};

    float Xre[numBins] {}, Xim[numBins] {};
    float historyRe[historyHops][dfBins] {}, historyIm[historyHops][dfBins] {};
    DfRecords dfRecords;
    float dfOutRe[dfBins] {}, dfOutIm[dfBins] {};

    float bandGains[ErbBandLayout::numBands];
    float voiceProb = 0.5f;
    float hopPeak = 0.0f; // peak of the hop before normalisation
    bool dfValid = false;
    bool engineActive = false;
    float startupBlend = 0.5f;

private:
    void passthroughGains (float& voiceValue) noexcept;

    AnalysisWindow window;
    Fft960 fft;
    std::complex<float> frameBuffer[Fft960::kSize];
    std::complex<float> spectrum[Fft960::kSize];
};
} // namespace tsr
