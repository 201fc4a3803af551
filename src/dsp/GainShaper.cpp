/*
 * Turns each hop's analysis record into channel 0's band gains and, with the high engine, its fine
 * gains, running the stages of computeHopGains in a fixed order. sanitise first copies the record
 * into finite member arrays, and every later stage reads those. The held arrays written by the
 * model stages feed the next hop's rise limit. pauseGate must run before applyFeedback, because
 * applyFeedback reads the speechActive, midGainAtHop and preGateGains values that pauseGate stores
 * in GainShaperState.
 */
#include "dsp/GainShaper.h"

#include "analysis/ErbBandLayout.h"
#include "analysis/InferenceResult.h"
#include "dsp/TailSuppressor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tsr
{
namespace
{
constexpr int kMidFirst = 6; // the middle bands 6..17 (300 Hz .. 2.9 kHz)
constexpr int kMidLast = 17;
constexpr int kUpperBand = 27;            // bands 27..31 feed fine gains 256..260
constexpr float kPresentFloorDb = -44.0f; // lowest hop peak at which a voice can count as present

float clamp01 (float x) noexcept { return std::min (std::max (x, 0.0f), 1.0f); }
// Cubic ease over 0..1: an input of 0.25 gives 0.15625, and 0.5 gives 0.5.
float smoothstep01 (float t) noexcept
{
    t = clamp01 (t);
    return t * t * (3.0f - 2.0f * t);
}
float gainFloor (float x) noexcept { return std::max (x, 0.0001f); }

// Deep-filter gain of one bin: sqrt(P / R) capped at 1, or the fallback when the
// reference power is ~0.
float dfBinRatio (float p, float r, float fallback) noexcept
{
    // Example: p = 0.25 and r = 1 give 0.5; any p above r is capped at 1.
    return r > 1e-12f ? std::min (1.0f, std::sqrt (p / r)) : std::min (1.0f, fallback);
}

// smooth_mul above 1 limits a rise to 1/smoothMul of the way from last hop's
// gain; falls pass at once.
float limitRise (float h, float held, float smoothMul) noexcept
{
    // Example: held 0.2, h 0.8 and smoothMul 2 give 0.5. At smoothMul 1 the gain jumps straight to
    // 0.8.
    return (smoothMul > 1.001f && h > held) ? held + (h - held) / smoothMul : h;
}

// Unity feedback gains, used when no detector array is passed, so the feedback multiply is 1 for
// every band.
constexpr float kNoFeedback[32] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }
float powerOrZero (float x) noexcept { return (x >= 0.0f && x <= FLT_MAX) ? x : 0.0f; }
} // namespace

void GainShaperState::reset() noexcept
{
    noiseFloor = 0.001f;
    floorCount = 0;
    quietHops = 0;
    voicedHops = 0;
    pauseWeight = 0.0f;
    pauseSmoothedReady = false; // refilled with 1.0 at the first hop
    refLevelDb = 0.0f;
    refValid = false;
    peakRingDb.fill (0.0f);
    peakRingIndex = 0;
    presentHops = 0;
}

GainShaper::GainShaper() : GainShaper (ErbBandLayout {}) {}

GainShaper::GainShaper (const ErbBandLayout& layout) { setBandLayout (layout.start.data(), layout.size.data()); }

void GainShaper::setBandLayout (const int32_t* starts, const int32_t* sizes) noexcept
{
    for (int b = 0; b < kBands; ++b)
    {
        // Keep every band inside the 481 bins so that the sums never read past them.
        const int32_t s = std::clamp (starts[b], 0, kBins);
        bandStart[(size_t) b] = s;
        // Example: a start of kBins - 5 with size 20 keeps a size of 5. A start past kBins becomes
        // kBins with size 0.
        bandSize[(size_t) b] = std::clamp (sizes[b], 0, kBins - s);
    }
    // The band of each deep-filtered bin, walking the bands by their ends.
    int b = 0;
    for (int k = 0; k < kDfBins; ++k)
    {
        // This walk assumes ascending bands. A bin in a gap goes to the next band, bins before
        // band 0 stay in band 0, and bins past every band land in band kBands - 1.
        while (b < kBands - 1 && k >= bandStart[(size_t) b] + bandSize[(size_t) b])
            ++b;
        binBand[(size_t) k] = (uint8_t) b;
    }
}

void GainShaper::sanitise (const InferenceResult& r) noexcept
{
    // A damaged record must not reach the engines: non-finite gains count as
    // unity, non-finite or negative powers as 0.
    for (int b = 0; b < kBands; ++b)
        modelGains[(size_t) b] = finiteOr (r.bandGains[b], 1.0f);
    for (int k = 0; k < kBins; ++k)
        power[(size_t) k] = powerOrZero (r.power[k]);
    for (int k = 0; k < kDfBins; ++k)
    {
        processed[(size_t) k] = powerOrZero (r.processedPower[k]);
        reference[(size_t) k] = powerOrZero (r.referencePower[k]);
    }
    voiceProb = finiteOr (r.voiceProb, 0.0f);
    peak = powerOrZero (r.peak);
    dfValid = r.dfValid != 0;
    silentOut = r.silentOut != 0;
}

void GainShaper::computeHopGains (const InferenceResult& result,
                                  const HopControls& controlsIn,
                                  const float* feedbackBandGains,
                                  TailSuppressor& tail,
                                  ChannelHopGains& ch0) noexcept
{
    sanitise (result);

    // A NaN strength counts as 0, which later sets every gain to unity; a NaN smoothMul falls back
    // to 1.
    const float strengthNorm = std::isfinite (controlsIn.strengthNorm) ? clamp01 (controlsIn.strengthNorm) : 0.0f;
    const float smoothMul =
        std::isfinite (controlsIn.smoothMul) ? std::clamp (controlsIn.smoothMul, 0.25f, 4.0f) : 1.0f;
    const float drvNorm = std::isfinite (controlsIn.drvNorm) ? clamp01 (controlsIn.drvNorm) : 0.0f;
    const GainEngine engine = controlsIn.engine == GainEngine::high ? GainEngine::high : GainEngine::low;

    const float voiceWeight = smoothVoice (ch0);
    updateMidBandLevel (engine, ch0);
    modelBandGains (smoothMul, ch0);
    if (engine == GainEngine::high)
        modelFineGains (smoothMul, ch0);
    pauseGate (engine, ch0);
    applyStrength (strengthNorm, engine, ch0);
    if (strengthNorm > 0.001f && drvNorm > 0.001f)
    {
        tail.process (power.data(), voiceWeight, drvNorm);
        applyDereverb (strengthNorm, engine, tail, ch0);
    }
    applyFeedback (strengthNorm, engine, feedbackBandGains != nullptr ? feedbackBandGains : kNoFeedback, ch0);
}

float GainShaper::smoothVoice (ChannelHopGains& ch0) const noexcept
{
    // The smoothed value rises by 30% of the gap per hop and falls by 8%, so it reacts faster to
    // voice onset than to its end.
    const float c = voiceProb > ch0.smoothedVoice ? 0.3f : 0.08f;
    ch0.smoothedVoice += c * (voiceProb - ch0.smoothedVoice);
    // Maps 0.3..0.85 onto 0..1. A smoothed value of 0.575 gives t = 0.5 and a weight of 0.5.
    return smoothstep01 ((ch0.smoothedVoice - 0.3f) / 0.55f);
}

void GainShaper::updateMidBandLevel (GainEngine engine, ChannelHopGains& ch0) noexcept
{
    float sum = 0.0f;
    for (int b = kMidFirst; b <= kMidLast; ++b)
    {
        const float g = modelGains[(size_t) b];
        float mid = gainFloor (g);
        // Only the low engine replaces the floored model gain with a power-weighted mean of the
        // measured per-bin ratios.
        if (engine == GainEngine::low)
        {
            // Power-weighted mean of the per-bin gains the deep filter achieved.
            double num = 0.0, den = 0.0;
            const int k0 = bandStart[(size_t) b];
            const int k1 = k0 + bandSize[(size_t) b];
            for (int k = k0; k < k1; ++k)
            {
                // Bins past the deep-filter range, or hops without valid deep-filter data, fall
                // back to the model gain g.
                const float d =
                    (dfValid && k < kDfBins) ? dfBinRatio (processed[(size_t) k], reference[(size_t) k], g) : g;
                num += (double) power[(size_t) k] * (double) gainFloor (d);
                den += (double) power[(size_t) k];
            }
            if (den > 1e-12)
                mid = (float) (num / den);
        }
        sum += mid;
    }
    const float avg = clamp01 (sum / (float) (kMidLast - kMidFirst + 1));
    // Meter ballistics: the level moves 50% of the gap on rises and 20% on falls.
    ch0.midBandLevel += (avg > ch0.midBandLevel ? 0.5f : 0.2f) * (avg - ch0.midBandLevel);
}

bool GainShaper::dfBandRatio (int b, float& ratio) const noexcept
{
    const int k0 = bandStart[(size_t) b];
    const int n = bandSize[(size_t) b];
    if (! dfValid || n <= 0 || k0 + n > kDfBins)
        return false;
    double sumP = 0.0, sumR = 0.0;
    for (int k = k0; k < k0 + n; ++k)
    {
        sumP += (double) processed[(size_t) k];
        sumR += (double) reference[(size_t) k];
    }
    if (! (sumR > 1e-12))
        return false;
    ratio = (float) std::sqrt (sumP / sumR);
    return true;
}

void GainShaper::modelBandGains (float smoothMul, ChannelHopGains& ch0) const noexcept
{
    for (int b = 0; b < kBands; ++b)
    {
        float h = clamp01 (modelGains[(size_t) b]);
        float ratio = 0.0f;
        // Where the band's measured deep-filter ratio exists, it replaces the model gain entirely.
        if (dfBandRatio (b, ratio))
            h = clamp01 (ratio);
        h = limitRise (gainFloor (h), ch0.heldBandGains[(size_t) b], smoothMul);
        // The held copy keeps this pre-gate value. Later stages modify only bandGains, so the next
        // hop's rise limit starts from this value.
        ch0.heldBandGains[(size_t) b] = ch0.bandGains[(size_t) b] = h;
    }
}

void GainShaper::modelFineGains (float smoothMul, ChannelHopGains& ch0) const noexcept
{
    // Filters 0..255: one per analysis bin up to 12.8 kHz.
    for (int k = 0; k < kDfBins; ++k)
    {
        // Each bin falls back to its band's model gain, found through binBand.
        const float gb = modelGains[binBand[(size_t) k]];
        float h = dfValid ? dfBinRatio (processed[(size_t) k], reference[(size_t) k], gb) : clamp01 (gb);
        h = limitRise (gainFloor (h), ch0.heldFineGains[(size_t) k], smoothMul);
        ch0.heldFineGains[(size_t) k] = ch0.fineGains[(size_t) k] = h;
    }
    // Filters 256..260: bands 27..31.
    for (int i = 0; i < 5; ++i)
    {
        float h = clamp01 (modelGains[(size_t) (kUpperBand + i)]);
        float ratio = 0.0f;
        // Unlike the band path, the measured ratio here may exceed unity, up to 1.5.
        if (dfBandRatio (kUpperBand + i, ratio))
            h = std::min (ratio, 1.5f);
        const size_t f = (size_t) (kDfBins + i);
        h = limitRise (gainFloor (h), ch0.heldFineGains[f], smoothMul);
        ch0.heldFineGains[f] = ch0.fineGains[f] = h;
    }
    // Filters 261..263 stay at unity.
    for (size_t f = kDfBins + 5; f < (size_t) kFineGains; ++f)
        ch0.heldFineGains[f] = ch0.fineGains[f] = 1.0f;
}

void GainShaper::pauseGate (GainEngine engine, ChannelHopGains& ch0) noexcept
{
    GainShaperState& s = shaperState;
    auto& G = ch0.bandGains;
    auto& F = ch0.fineGains;
    const bool high = engine == GainEngine::high;

    if (! s.pauseSmoothedReady)
    {
        // On the first hop after a reset, the gate's target starts at unity rather than at values
        // left by earlier hops.
        s.pauseSmoothed.fill (1.0f);
        s.pauseSmoothedReady = true;
    }

    float mid = 0.0f;
    for (int b = kMidFirst; b <= kMidLast; ++b)
        mid += G[(size_t) b];
    s.midGainAtHop = mid / (float) (kMidLast - kMidFirst + 1);
    // Snapshot taken before gating; applyFeedback uses it to scale voice protection per band.
    s.preGateGains = G;

    // Noise floor of the hop peak: follows falls quickly, climbs slowly, and
    // jumps to the peak after 30 hops in a row above twice the floor.
    if (peak > 2.0f * s.noiseFloor)
    {
        s.floorCount += 1;
        // Example: with floor 0.001 and peak 0.01, the floor climbs 0.46% per hop, and on the 31st
        // such hop in a row it jumps to 0.01.
        s.noiseFloor = s.floorCount > 30 ? peak : s.noiseFloor * 1.0046f;
    }
    else
    {
        s.floorCount = 0;
        // Any hop at or below twice the floor resets the run and moves the floor 10% of the way
        // toward the peak.
        s.noiseFloor += 0.1f * (peak - s.noiseFloor);
    }
    s.noiseFloor = std::max (s.noiseFloor, 1e-5f);

    const bool loud = peak >= 0.00126f;
    const bool highLoud = high && peak >= std::max (0.00126f, 4.0f * s.noiseFloor);
    // Counts loud hops with open middle bands and a voice probability of at least 0.35; any other
    // hop resets the count to 0.
    s.voicedHops = (loud && s.midGainAtHop >= 0.8f && voiceProb >= 0.35f) ? std::min (s.voicedHops + 1, 1000) : 0;
    // A hop is active with a peak of at least 0.1, a high-engine peak at least 4 times the floor,
    // or 8 voiced hops in a row.
    const bool active = peak >= 0.1f || highLoud || s.voicedHops >= 8;

    const float peakDb = 20.0f * std::log10 (std::max (peak, 1e-6f));
    s.peakRingDb[(size_t) s.peakRingIndex] = peakDb;
    s.peakRingIndex = (s.peakRingIndex + 1) % 5;
    const float minDb = *std::min_element (s.peakRingDb.begin(), s.peakRingDb.end());

    if (peak >= 0.1f || s.voicedHops >= 8)
    {
        // The reference tracks the quietest recent peak. It jumps up to minDb when minDb lies
        // above it, and otherwise sinks by 0.01 dB per loud hop or 0.0025 dB per voiced hop.
        if (s.refValid && minDb <= s.refLevelDb)
            s.refLevelDb -= peak >= 0.1f ? 0.01f : 0.0025f;
        else
        {
            s.refLevelDb = minDb;
            s.refValid = true;
        }
    }
    // A voice counts as present near the level of the speech heard so far. Until
    // loud or clearly voiced speech has set that reference, the lowest threshold
    // applies: a quiet talker (peaks below -20 dBFS) in noise rarely holds the
    // middle bands open for 8 hops, and with a -20 dB threshold the gate took
    // its words for pauses and cut them by up to 14 dB.
    const float threshold = s.refValid ? std::clamp (s.refLevelDb - 20.0f, kPresentFloorDb, -20.0f) : kPresentFloorDb;
    s.presentHops = (peakDb >= threshold && voiceProb >= 0.12f) ? std::min (s.presentHops + 1, 1000) : 0;
    s.speechActive = active || s.presentHops >= 3;

    float rate;
    if (s.speechActive)
    {
        s.quietHops = 0;
        // The high engine drops the gate at once on active hops; otherwise the weight halves each
        // hop.
        s.pauseWeight = (high && active) ? 0.0f : s.pauseWeight * 0.5f;
        rate = 0.5f;
    }
    else
    {
        s.quietHops = std::min (s.quietHops + 1, 100000);
        if (s.quietHops >= 20)
        {
            // After 20 quiet hops the weight rises by 8% of the remaining gap per hop: from 0 it
            // reaches 0.08 after one hop and 0.1536 after two.
            s.pauseWeight += 0.08f * (1.0f - s.pauseWeight);
            rate = 0.01f;
        }
        else
        {
            s.pauseWeight *= 0.5f;
            rate = 0.1f;
        }
    }

    const bool gate = s.pauseWeight > 0.001f;
    for (size_t b = 0; b < (size_t) kBands; ++b)
    {
        // Falls are tracked at a rate of at least 5% per hop, so the target follows drops even
        // while the rate is 1%.
        const float c = G[b] < s.pauseSmoothed[b] ? std::max (0.05f, rate) : rate;
        s.pauseSmoothed[b] += c * (G[b] - s.pauseSmoothed[b]);
        // When the gate is on, each gain is pulled toward its smoothed value capped at 0.2. At
        // weight 1, a gain of 0.9 with a smoothed value of 0.5 becomes 0.2.
        if (gate)
            G[b] += (std::min (s.pauseSmoothed[b], 0.2f) - G[b]) * s.pauseWeight;
    }

    if (! high)
        return;
    if (gate)
    {
        for (size_t k = 0; k < (size_t) kDfBins; ++k)
            F[k] += (std::min (s.pauseSmoothed[binBand[k]], 0.2f) - F[k]) * s.pauseWeight;
        for (size_t i = 0; i < 5; ++i)
            F[kDfBins + i] += (std::min (s.pauseSmoothed[kUpperBand + i], 0.2f) - F[kDfBins + i]) * s.pauseWeight;
    }
    // Keep the two lowest bins from dropping far below their neighbours.
    if (s.pauseWeight < 0.5f)
    {
        // Only while the gate is less than half on are bins 0 and 1 raised to half the larger of
        // bins 2 and 3.
        const float m = 0.5f * std::max (F[2], F[3]);
        F[0] = std::max (F[0], m);
        F[1] = std::max (F[1], m);
    }
}

void GainShaper::applyStrength (float strengthNorm, GainEngine engine, ChannelHopGains& ch0) const noexcept
{
    const bool high = engine == GainEngine::high;
    // Below 0.1% strength every gain becomes unity; at 0.999 and above, gains pass unchanged.
    if (strengthNorm < 0.001f)
    {
        ch0.bandGains.fill (1.0f);
        if (high)
            ch0.fineGains.fill (1.0f);
    }
    else if (strengthNorm < 0.999f)
    {
        // Raising to a power scales the cut in dB: g = 0.01 at strength 0.5 becomes 0.1, so -40 dB
        // becomes -20 dB.
        for (float& g : ch0.bandGains)
            g = std::pow (g, strengthNorm);
        if (high)
            for (float& f : ch0.fineGains)
                f = std::pow (f, strengthNorm);
    }
}

void GainShaper::applyDereverb (float strengthNorm,
                                GainEngine engine,
                                const TailSuppressor& tail,
                                ChannelHopGains& ch0) noexcept
{
    // Tail gains are indexed by analysis bin, so each band takes the mean over its own bins.
    const float* t = tail.binGains();
    for (size_t b = 0; b < (size_t) kBands; ++b)
    {
        const int k0 = bandStart[b];
        const int n = bandSize[b];
        float mean = 1.0f;
        if (n > 0)
        {
            float sum = 0.0f;
            for (int k = k0; k < k0 + n; ++k)
                sum += t[k];
            mean = sum / (float) n;
        }
        tailBandGains[b] = mean;
        // Example: a mean of 0.4 at strength 0.5 scales the gain by 0.7.
        ch0.bandGains[b] *= 1.0f - (1.0f - mean) * strengthNorm;
    }
    if (engine != GainEngine::high)
        return;
    for (size_t k = 0; k < (size_t) kDfBins; ++k)
        ch0.fineGains[k] *= 1.0f - (1.0f - t[k]) * strengthNorm;
    // Filters 256..260 have no per-bin tail gain, so they take the means of bands 27..31 from
    // tailBandGains.
    for (size_t i = 0; i < 5; ++i)
        ch0.fineGains[kDfBins + i] *= 1.0f - (1.0f - tailBandGains[kUpperBand + i]) * strengthNorm;
}

void GainShaper::applyFeedback (float strengthNorm, GainEngine engine, const float* fb, ChannelHopGains& ch0) noexcept
{
    GainShaperState& s = shaperState;
    const bool high = engine == GainEngine::high;

    // Voice presence protects the bands where the voice is, so that the feedback
    // stage does not cut into a sustained vowel.
    const float ai = clamp01 (strengthNorm / 0.3f);
    float aS = 0.0f;
    if (! silentOut)
    {
        // During speech, protection opens as the middle-band mean goes from 0.2 to 0.5; otherwise
        // it opens from 0.35 to 0.7. A silent output gives no protection.
        const float t = s.speechActive ? (s.midGainAtHop - 0.2f) / 0.3f : (s.midGainAtHop - 0.35f) / 0.35f;
        aS = smoothstep01 (t);
    }
    // Presence jumps up at once and decays by 10% per hop.
    s.voicePresence = std::max (0.9f * s.voicePresence, aS);
    // Bands 0..5 take full presence. The other bands scale it by their pre-gate gain: none at 0.25
    // or below, and full from 0.5 up.
    for (size_t b = 0; b < (size_t) kBands; ++b)
        s.voiceProtect[b] =
            b < 6 ? s.voicePresence : smoothstep01 ((s.preGateGains[b] - 0.25f) / 0.25f) * s.voicePresence;

    if (strengthNorm > 0.001f)
    {
        for (size_t b = 0; b < (size_t) kBands; ++b)
            ch0.bandGains[b] *= 1.0f - (1.0f - fb[b]) * (1.0f - s.voiceProtect[b]) * ai;
        if (high)
        {
            for (size_t k = 0; k < (size_t) kDfBins; ++k)
            {
                const size_t b = binBand[k];
                ch0.fineGains[k] *= 1.0f - (1.0f - fb[b]) * (1.0f - s.voiceProtect[b]) * ai;
            }
            for (size_t i = 0; i < 5; ++i)
            {
                const size_t b = kUpperBand + i;
                ch0.fineGains[kDfBins + i] *= 1.0f - (1.0f - fb[b]) * (1.0f - s.voiceProtect[b]) * ai;
            }
        }
    }

    // CPU LOW holds every band at -26 dB or above unless feedback was found there.
    if (! high)
        for (size_t b = 0; b < (size_t) kBands; ++b)
            if (fb[b] >= 0.98f)
                ch0.bandGains[b] = std::max (ch0.bandGains[b], 0.05f);
}
} // namespace tsr
