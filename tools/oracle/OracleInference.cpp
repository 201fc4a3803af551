/*
 * Turns pushed noisy samples and a stored clean reference into one InferenceResult per hop that
 * carries ideal gains. pushSample collects a hop of noisy samples and the clean samples at the
 * same positions. On the hop's last sample, analyseHop transforms both frames through transform
 * and rewrites the shared result record, whose sequence counts analysed hops. The hop just
 * analysed is then kept as the first half of the next frame. The constructor calls reset, so the
 * first pushed sample lands at reference position 0.
 */
#include "oracle/OracleInference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsr
{
namespace
{
constexpr int kVoiceFirstBin = 6; // 300 Hz
constexpr int kVoiceLastBin = 58; // 2.9 kHz
constexpr float kSilentPeak = 1e-5f;
} // namespace

OracleInference::OracleInference (std::vector<float> cleanReference, Options opts, std::vector<float> noisyClip) :
    clean (std::move (cleanReference)), noisy (std::move (noisyClip)), options (opts)
{
    // Lead frames are read from the noisy clip, so without one the link falls back to the pushed
    // samples.
    if (noisy.empty())
        options.leadHops = 0;
    reset();
}

void OracleInference::reset() noexcept
{
    std::fill (std::begin (noisyHop), std::end (noisyHop), 0.0f);
    std::fill (std::begin (noisyPrev), std::end (noisyPrev), 0.0f);
    std::fill (std::begin (cleanHop), std::end (cleanHop), 0.0f);
    std::fill (std::begin (cleanPrev), std::end (cleanPrev), 0.0f);
    fill = 0;
    pushed = 0;
    result.setInitial();
}

bool OracleInference::pushSample (float x) noexcept
{
    noisyHop[fill] = x;
    // The clean sample at the same absolute position as the pushed sample; past the reference's
    // end it is 0.
    cleanHop[fill] = pushed < (std::int64_t) clean.size() ? clean[(size_t) pushed] : 0.0f;
    ++pushed;
    // Returns true only on the sample that completes a hop, once every hop samples.
    if (++fill < hop)
        return false;
    if (options.leadHops > 0)
    {
        // The frame leadHops hops ahead, from the whole clips.
        const std::int64_t end = pushed + (std::int64_t) options.leadHops * hop;
        // Any position outside a clip reads as silence, so lead frames near the end are
        // zero-padded.
        auto at = [] (const std::vector<float>& v, std::int64_t i)
        { return i >= 0 && i < (std::int64_t) v.size() ? v[(size_t) i] : 0.0f; };
        for (int i = 0; i < hop; ++i)
        {
            noisyPrev[i] = at (noisy, end - 2 * hop + i);
            noisyHop[i] = at (noisy, end - hop + i);
            cleanPrev[i] = at (clean, end - 2 * hop + i);
            cleanHop[i] = at (clean, end - hop + i);
        }
    }
    analyseHop();
    // Without lead, these copies become the previous half of the next frame; with lead they are
    // overwritten before use.
    std::copy (std::begin (noisyHop), std::end (noisyHop), noisyPrev);
    std::copy (std::begin (cleanHop), std::end (cleanHop), cleanPrev);
    fill = 0;
    return true;
}

void OracleInference::transform (const float* previous, const float* current, std::complex<float>* out) noexcept
{
    // As the analyser frames it: window over the previous and the current hop, and
    // the factor 2 that restores the window's average gain.
    for (int i = 0; i < hop; ++i)
    {
        frame[i] = { window.w[i] * previous[i], 0.0f };
        frame[hop + i] = { window.w[hop + i] * current[i], 0.0f };
    }
    fft.forward (frame, out);
    for (int k = 0; k < bins; ++k)
        out[k] *= 2.0f;
}

void OracleInference::analyseHop() noexcept
{
    transform (noisyPrev, noisyHop, noisySpec);
    transform (cleanPrev, cleanHop, cleanSpec);

    InferenceResult& r = result;
    for (int k = 0; k < bins; ++k)
        r.power[k] = std::norm (noisySpec[k]);

    for (int b = 0; b < ErbBandLayout::numBands; ++b)
    {
        double sumX = 0.0, sumS = 0.0;
        for (int k = layout.start[(size_t) b]; k < layout.start[(size_t) b + 1]; ++k)
        {
            sumX += (double) r.power[k];
            sumS += (double) std::norm (cleanSpec[k]);
        }
        // For example, sumX 4 and sumS 1 give sqrt(0.25) = 0.5. Clean power above noisy power is
        // capped at gain 1.
        r.bandGains[b] = sumX > 1e-30 ? (float) std::sqrt (std::min (1.0, sumS / sumX)) : 1.0f;
    }

    // Only the first dfBins bins receive reference and processed powers.
    for (int k = 0; k < framing::dfBins; ++k)
    {
        const float x = r.power[k];
        const float g = r.bandGains[layout.bandOfBin (k)];
        r.referencePower[k] = x;
        r.processedPower[k] =
            options.resolution == Resolution::bin ? std::min (std::norm (cleanSpec[k]), x) : g * g * x;
    }

    double speech = 0.0, noise = 0.0;
    for (int k = kVoiceFirstBin; k <= kVoiceLastBin; ++k)
    {
        speech += (double) std::norm (cleanSpec[k]);
        // The noise is the part of the noisy spectrum that is not clean speech.
        noise += (double) std::norm (noisySpec[k] - cleanSpec[k]);
    }
    float cleanPeak = 0.0f, noisyPeak = 0.0f;
    for (int i = 0; i < hop; ++i)
    {
        cleanPeak = std::max (cleanPeak, std::abs (cleanHop[i]));
        noisyPeak = std::max (noisyPeak, std::abs (noisyHop[i]));
    }
    const double snrDb = 10.0 * std::log10 ((speech + 1e-30) / (noise + 1e-30));
    // For example, an SNR of −5 dB maps to (−5 + 20) / 30 = 0.5.
    r.voiceProb = cleanPeak < kSilentPeak ? 0.0f : (float) std::clamp ((snrDb + 20.0) / 30.0, 0.0, 1.0);

    r.startupBlend = 0.0f;
    r.dfValid = 1;
    r.silentOut = noisyPeak < kSilentPeak ? 1 : 0;
    r.flagsReserved[0] = r.flagsReserved[1] = 0;
    r.peak = options.holdSpeechPeak ? 1.0f : noisyPeak;
    r.sequence += 1;
}
} // namespace tsr
