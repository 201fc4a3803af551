#include "analysis/TsnEngine.h"

#include <algorithm>
#include <cmath>

namespace tsr
{
void DfRecords::setPassthrough() noexcept
{
    for (auto& bin : tap)
    {
        for (int t = 0; t < taps - 1; ++t)
            bin[t] = {};
        bin[taps - 1] = { 1.0f, 0.0f };
    }
}

TsnEngine::TsnEngine()
{
    const float start[numControls] = { 1.0f, 1.0f, 0.5f, 0.5f };
    for (int i = 0; i < numControls; ++i)
        controls[i].store (start[i], std::memory_order_relaxed);
}

bool TsnEngine::loadBlob (const void* data, std::size_t size, std::string* error)
{
    // The parse replaces the tensors the bound layers point into.
    loaded = false;
    model.unbind();
    std::string message;
    if (! store.parseBlob (data, size, &message) || ! model.checkAndBind (store, &message))
    {
        if (error != nullptr)
            *error = message;
        return false;
    }
    loaded = true;
    reset();
    return true;
}

void TsnEngine::markNotLoaded (const std::string& message)
{
    lastError = message;
    loaded = false;
}

void TsnEngine::reset()
{
    if (model.isBound())
        model.resetState();
    silentState = true;
    silentOut = false;
    silentCount = 0;
    std::fill (std::begin (prevNorm), std::end (prevNorm), 0.0f);
    levelTrack = 0.001f;
    normGain = 1.0f;
    peak = 0.0f;
    for (int i = 0; i < numControls; ++i)
        smoothedControls[i] = controls[i].load (std::memory_order_relaxed);
}

void TsnEngine::setControls (const ModelControls& c) noexcept
{
    controls[0].store (c.denoise, std::memory_order_relaxed);
    controls[1].store (c.dereverb, std::memory_order_relaxed);
    controls[2].store (c.reserved0, std::memory_order_relaxed);
    controls[3].store (c.reserved1, std::memory_order_relaxed);
}

void TsnEngine::emitPassthrough (float* bandGains, DfRecords& dfRecords, float& voiceValue, bool silent)
{
    std::fill (bandGains, bandGains + ErbBandLayout::numBands, 1.0f);
    dfRecords.setPassthrough();
    voiceValue = -15.0f;
    silentOut = silent;
}

bool TsnEngine::processFrame (const float* frame, float* bandGains, DfRecords& dfRecords, float& voiceValue)
{
    if (! loaded)
        return false;

    // Level normalisation: quiet input is raised towards 0.001 RMS (at most 100x),
    // following the level up at once and down by 0.9672 per hop.
    float rawPeak = 0.0f;
    double sumSquares = 0.0;
    for (int i = 0; i < hop; ++i)
    {
        rawPeak = std::max (rawPeak, std::abs (frame[i]));
        sumSquares += (double) frame[i] * (double) frame[i];
    }
    const float rms = (float) std::sqrt (sumSquares / hop);
    peak = rawPeak;
    levelTrack = std::max (levelTrack * 0.9672f, rms);
    normGain = std::clamp (0.001f / std::max (1.0e-9f, levelTrack), 1.0f, 100.0f);
    for (int i = 0; i < hop; ++i)
        normalised[i] = normGain > 1.0f ? normGain * frame[i] : frame[i];

    // Silence is judged on the input's own peak: judged after the up-to-100x
    // normalisation, a steady low hiss would stop counting as silence within a
    // third of a second and the half-second state reset could never happen.
    if (silentState && rawPeak >= silenceThreshold)
    {
        bool quietStart = true;
        for (int i = 0; i < 48 && quietStart; ++i)
            quietStart = std::abs (normalised[i]) < silenceThreshold;
        if (quietStart)
        {
            // After silence, the network resumes only with a hop whose signal
            // starts within its first 48 samples.
            emitPassthrough (bandGains, dfRecords, voiceValue, false);
            return true;
        }
    }
    if (rawPeak < silenceThreshold)
    {
        silentState = true;
        if (++silentCount == silentHopsBeforeReset)
        {
            model.resetState();
            std::fill (std::begin (prevNorm), std::end (prevNorm), 0.0f);
            levelTrack = 0.001f;
        }
        emitPassthrough (bandGains, dfRecords, voiceValue, true);
        return true;
    }
    silentCount = 0;
    silentState = false;
    silentOut = false;

    // STFT of the normalised hop (no extra factor beyond the transform's 1/960).
    for (int i = 0; i < hop; ++i)
    {
        frameBuffer[i] = { window.w[i] * prevNorm[i], 0.0f };
        frameBuffer[hop + i] = { window.w[hop + i] * normalised[i], 0.0f };
    }
    std::copy (std::begin (normalised), std::end (normalised), prevNorm);
    fft.forward (frameBuffer, spectrum);

    // Controls glide with a 50 ms time constant at 100 hops per second.
    constexpr float keep = 0.8187308f;
    for (int i = 0; i < numControls; ++i)
        smoothedControls[i] = keep * smoothedControls[i] + (1.0f - keep) * controls[i].load (std::memory_order_relaxed);

    model.forward (spectrum, smoothedControls);
    const auto& out = model.outputs();
    const int nbErb = model.arch().nbErb;
    const float* fbT = model.bandWeights();
    const auto& binNorm = model.binNorm();

    for (int k = 0; k < ErbBandLayout::numBins; ++k)
    {
        float sum = 0.0f;
        const float* row = fbT + (std::size_t) k * (std::size_t) nbErb;
        for (int b = 0; b < nbErb; ++b)
            sum += out.gains[(std::size_t) b] * row[b];
        binGains[k] = binNorm[(std::size_t) k] * sum;
    }

    // 32 analysis bands: power-weighted mean of the bin gains, or the plain mean
    // where the band carries no energy.
    for (int j = 0; j < ErbBandLayout::numBands; ++j)
    {
        double weighted = 0.0, power = 0.0, plain = 0.0;
        for (int k = layout.start[j]; k < layout.start[j + 1]; ++k)
        {
            const double p = (double) std::norm (spectrum[k]);
            weighted += (double) binGains[k] * p;
            power += p;
            plain += binGains[k];
        }
        bandGains[j] = power > 1.0e-18 ? (float) (weighted / power) : (float) (plain / std::max (layout.size[j], 1));
    }

    // Network tap j multiplies the spectrum j hops back: store the taps reversed so
    // that record tap t applies to history slot t.
    for (int k = 0; k < DfRecords::bins; ++k)
        for (int t = 0; t < DfRecords::taps; ++t)
        {
            const std::size_t at = 2 * (std::size_t) (DfRecords::taps * k + (DfRecords::taps - 1 - t));
            dfRecords.tap[k][t] = { out.dfCoefs[at], out.dfCoefs[at + 1] };
        }

    voiceValue = out.vad * 50.0f - 15.0f;
    return true;
}
} // namespace tsr
