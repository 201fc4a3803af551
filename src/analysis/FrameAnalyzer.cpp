/*
 * Analyses each complete 480-sample hop: it windows the hop together with the previous one,
 * transforms it, and, while the engine is active and loaded, keeps a short history of the lowest
 * bins and applies the engine's deep-filter taps to it. Otherwise it falls back to unity gains and
 * measures the hop's peak itself. All results stay in public fields for the pipeline's publish
 * step to copy; reset and passthroughGains share the same unity fallback.
 */
#include "analysis/FrameAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tsr
{
FrameAnalyzer::FrameAnalyzer()
{
    // Unity band gains leave the audio unchanged until the first hop is analysed.
    std::fill (std::begin (bandGains), std::end (bandGains), 1.0f);
    dfRecords.setPassthrough();
}

bool FrameAnalyzer::loadBlob (const void* data, std::size_t size)
{
    std::string error;
    if (engine.loadBlob (data, size, &error))
        return true;
    engine.markNotLoaded (error);
    return false;
}

void FrameAnalyzer::reset()
{
    std::fill (std::begin (input), std::end (input), 0.0f);
    std::fill (std::begin (prev), std::end (prev), 0.0f);
    fill = 0;
    for (int t = 0; t < historyHops; ++t)
    {
        std::fill (std::begin (historyRe[t]), std::end (historyRe[t]), 0.0f);
        std::fill (std::begin (historyIm[t]), std::end (historyIm[t]), 0.0f);
    }
    std::fill (std::begin (bandGains), std::end (bandGains), 1.0f);
    dfRecords.setPassthrough();
    dfValid = false;
    voiceProb = 0.5f;
    hopPeak = 0.0f;
    engine.reset();
}

// A voiceValue of 0 maps through the final clamp to (0 + 15) / 50 = 0.3, which matches the initial
// record's voice probability.
void FrameAnalyzer::passthroughGains (float& voiceValue) noexcept
{
    dfValid = false;
    std::fill (std::begin (bandGains), std::end (bandGains), 1.0f);
    voiceValue = 0.0f;
}

void FrameAnalyzer::processHop()
{
    // Window over the previous and the current hop, then the 960-point transform;
    // the factor 2 restores the window's average gain.
    for (int i = 0; i < hop; ++i)
    {
        frameBuffer[i] = { window.w[i] * prev[i], 0.0f };
        frameBuffer[hop + i] = { window.w[hop + i] * input[i], 0.0f };
    }
    std::copy (std::begin (input), std::end (input), prev);
    fft.forward (frameBuffer, spectrum);
    for (int k = 0; k < numBins; ++k)
    {
        Xre[k] = 2.0f * spectrum[k].real();
        Xim[k] = 2.0f * spectrum[k].imag();
    }

    float voiceValue = 0.0f;
    if (engineActive && engine.isLoaded())
    {
        // Slot historyHops - 1 is the newest hop, so each shift drops the oldest hop; the history
        // only advances on hops the engine sees.
        for (int t = 0; t < historyHops - 1; ++t)
        {
            std::copy (std::begin (historyRe[t + 1]), std::end (historyRe[t + 1]), historyRe[t]);
            std::copy (std::begin (historyIm[t + 1]), std::end (historyIm[t + 1]), historyIm[t]);
        }
        std::copy (Xre, Xre + dfBins, historyRe[historyHops - 1]);
        std::copy (Xim, Xim + dfBins, historyIm[historyHops - 1]);

        // processFrame returns false only when the engine is not loaded; silent hops return true
        // with passthrough taps.
        if (engine.processFrame (input, bandGains, dfRecords, voiceValue))
        {
            for (int k = 0; k < dfBins; ++k)
            {
                float re = 0.0f, im = 0.0f;
                for (int t = 0; t < historyHops; ++t)
                {
                    const auto c = dfRecords.tap[k][t];
                    re += c.real() * historyRe[t][k] - c.imag() * historyIm[t][k];
                    im += c.real() * historyIm[t][k] + c.imag() * historyRe[t][k];
                }
                dfOutRe[k] = re;
                dfOutIm[k] = im;
            }
            // startupBlend drops to 0 at the first hop the deep filter runs, and reset leaves it
            // there.
            startupBlend = 0.0f;
            dfValid = true;
        }
        else
            passthroughGains (voiceValue);
        // The engine's peak is taken from the raw hop before its level normalisation, the same
        // measure the else branch computes by hand.
        hopPeak = engine.lastPeak();
    }
    else
    {
        passthroughGains (voiceValue);
        float p = 0.0f;
        for (float x : input)
            p = std::max (p, std::abs (x));
        hopPeak = p;
    }

    // This recovers the network's voice output from voiceValue = vad * 50 - 15: -15 gives 0, 35
    // gives 1, and passthrough's -15 gives 0.
    voiceProb = std::clamp ((voiceValue + 15.0f) / 50.0f, 0.0f, 1.0f);
}
} // namespace tsr
