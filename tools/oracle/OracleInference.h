#pragma once

#include "analysis/AnalysisWindow.h"
#include "analysis/ErbBandLayout.h"
#include "analysis/InferenceLink.h"
#include "model/Fft960.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace tsr
{
// An InferenceLink that already knows the clean speech: every hop's result holds
// the ideal ratio mask of the clean reference instead of the network's estimate,
// so that the audio path applies perfect gains with its own lag, shaping and
// engines. Evaluation builds only (tsr-oracle, its tests); the plug-in never
// links it.
//
// The hop framing is the analyser's: the 960-point FFT of the previous and the
// current 480-sample hop under the power-complementary window, 481 bins of 50 Hz.
// The pushed samples are the noisy side-chain; the clean reference is read at
// the same sample positions (sample n of the side-chain is sample n of the clean
// reference; past its end the reference counts as silence). At 48 kHz the
// side-chain is the input itself, so the two line up.
//
// Per hop:
//   bandGains[b]  sqrt(min(1, sum|S|^2 / sum|X|^2)) over the band's bins (1 when
//                 the band holds no power at all);
//   power[k]      |X[k]|^2, as the analyser publishes it;
//   referencePower[k] = power[k], processedPower[k] = the masked power: per band
//                 g_b^2 |X[k]|^2 (Resolution::band) or min(|S[k]|^2, |X[k]|^2)
//                 (Resolution::bin, the per-bin mask the HIGH CPU engine can
//                 follow); dfValid set, so the gain computation takes these ratios;
//   voiceProb     from the speech-to-noise ratio of bins 6..58 (300 Hz - 2.9 kHz):
//                 0 at -20 dB or below, 1 at +10 dB or above, 0 when the clean hop
//                 is silent;
//   peak          the noisy hop's peak (or 1 with holdSpeechPeak, which keeps the
//                 pause gate open all the time: the path without its gate);
//   silentOut     the noisy hop's peak below 1e-5.
//
// With leadHops > 0 the link is also given the whole noisy clip and analyses the
// frame that ends leadHops hops after the hop just pushed, as if the gains took no
// time to arrive: the path without its lag (peak and voice probability from that
// frame too). The pushed samples then only count time.
class OracleInference final : public InferenceLink
{
public:
    enum class Resolution
    {
        band,
        bin,
    };

    struct Options
    {
        Resolution resolution = Resolution::band;
        bool holdSpeechPeak = false;
        int leadHops = 0; // needs the noisy clip
    };

    OracleInference (std::vector<float> cleanReference, Options options, std::vector<float> noisyClip = {});

    void setControls (const ModelControls&) noexcept override {}
    bool pushSample (float x) noexcept override;
    void waitForWorker() noexcept override {}
    void readLatestResult (InferenceResult& dst) const noexcept override { dst = result; }

    // Back to the first sample of the reference, with the initial record.
    void reset() noexcept;

    const InferenceResult& latest() const noexcept { return result; }
    std::int64_t samplesPushed() const noexcept { return pushed; }

private:
    static constexpr int hop = framing::hop;
    static constexpr int bins = framing::bins;

    void analyseHop() noexcept;
    void transform (const float* previous, const float* current, std::complex<float>* out) noexcept;

    std::vector<float> clean, noisy;
    Options options;
    ErbBandLayout layout;
    AnalysisWindow window;
    Fft960 fft;

    float noisyHop[hop] {}, noisyPrev[hop] {};
    float cleanHop[hop] {}, cleanPrev[hop] {};
    int fill = 0;
    std::int64_t pushed = 0;

    std::complex<float> frame[framing::fftSize];
    std::complex<float> noisySpec[framing::fftSize];
    std::complex<float> cleanSpec[framing::fftSize];
    InferenceResult result;
};
} // namespace tsr
