#include "dsp/AudioPath.h"

#include "analysis/ErbBandLayout.h"
#include "dsp/FlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace tsr
{
namespace
{
constexpr float releaseMs = 8.0f;     // rising-gain glide of every engine
constexpr float fadeSeconds = 0.005f; // latency-switch fade time constant
constexpr int firRequestedTaps = 256; // gives 255 taps, 127 samples of delay

float levelDb (float rms) noexcept { return rms > 1.0e-7f ? 20.0f * std::log10 (rms) : -60.0f; }

// The largest RMS over the channels, summed in double as the host buffers do.
float largestRms (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;
    float rms = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = channels[ch][i];
            sum += x * x;
        }
        rms = std::max (rms, (float) std::sqrt (sum / numSamples));
    }
    return rms;
}

float clampFinite (float x, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (x) ? std::clamp (x, lo, hi) : fallback;
}

const ErbBandLayout& bandLayout()
{
    static const ErbBandLayout layout;
    return layout;
}
} // namespace

AudioPath::Controls AudioPath::Controls::fromParameters (float strength,
                                                         float smoothMul,
                                                         float engineType,
                                                         float dereverbAmount,
                                                         float latencyMode) noexcept
{
    Controls c;
    c.hop.strengthNorm = std::clamp (strength / 100.0f, 0.0f, 1.0f);
    c.hop.smoothMul = clampFinite (smoothMul, 0.25f, 4.0f, 1.0f);
    c.hop.engine = std::clamp ((int) engineType, 0, 1) == 1 ? GainEngine::high : GainEngine::low;
    c.hop.drvNorm = clampFinite (dereverbAmount / 100.0f, 0.0f, 1.0f, 0.0f);
    c.lowLatency = std::clamp ((int) (latencyMode + 0.5f), 0, 1) == 1;
    return c;
}

void AudioPath::prepare (double fs, int maxBlockSize, int numChannels, bool lowLatency)
{
    (void) maxBlockSize; // blocks of any length are processed in chunks
    sampleRate = fs;
    const float* edges = bandLayout().upperHz.data();

    channels.clear();
    for (int i = 0; i < std::max (1, numChannels); ++i)
    {
        auto cs = std::make_unique<ChannelState>();
        cs->crossover.init (fs, edges);
        cs->cascade.init (fs, edges);
        cs->firBank.init (fs);
        channels.push_back (std::move (cs));
    }
    gains = ChannelHopGains();
    gainShaper.reset();
    feedbackDetector.init (fs, edges);
    feedbackDetector.reset();
    onsetGuard.prepare (fs);
    tailSuppressor.reset();

    state = Status();
    // Both are configured so that neither keeps a previous rate's state enabled.
    const bool integerRatio = decimator.configure (fs);
    const bool rationalRatio = resampler.configure (fs);
    state.rateSupported = integerRatio || rationalRatio;

    hopPending = false;
    lowLatencyActive = false;
    switchPending = false;
    firLatency = 0;
    if (lowLatency)
        buildLatencyMode (true);

    // Every engine starts with its construction-time release; the path glides up
    // with 8 ms in every processed block.
    for (auto& cs : channels)
    {
        cs->cascade.setReleaseMs (releaseMs, fs);
        cs->crossover.setReleaseMs (releaseMs, fs);
        cs->firBank.setReleaseMs (releaseMs, fs);
    }

    // After a prepare the output starts at full level, without a fade-in.
    fadeGain = 1.0f;
    fadeTarget = 1.0f;
    fadeHoldSamples = 0;
    fadeCoef = (float) std::exp (-1.0 / (fs * fadeSeconds));
    prepared = true;
}

void AudioPath::buildLatencyMode (bool low) noexcept
{
    lowLatencyActive = low;
    if (low)
    {
        // Band edges from DC to the host's Nyquist frequency: the band responses then
        // sum to a pure delay, so unity gains give back the input 127 samples late.
        const float nyquist = (float) (int) (sampleRate + 0.5) * 0.5f;
        const auto e = bandLayout().fullBandEdgesHz (nyquist);
        for (auto& cs : channels)
        {
            cs->firBank.designBands (e.data(), framing::bands, firRequestedTaps);
            cs->dryDelay.fill (0.0f);
            cs->dryIndex = 0;
        }
        firLatency = std::clamp (channels[0]->firBank.getTaps() / 2, 0, ChannelState::dryRingSize - 1);
    }
    else
        firLatency = 0;

    // The FIR path starts with an empty delay line: it gives silence for firLatency
    // samples and then the delayed signal at once. Fading in over that edge would
    // click, so the fade-in waits until the delay line has filled.
    fadeGain = 0.0f;
    fadeHoldSamples = low ? firLatency : 0;
    state.latencySamples = firLatency;
    ++state.latencyBuilds;
}

void AudioPath::computeHopGains (const HopControls& controls) noexcept
{
    link.readLatestResult (hopResult);
    gainShaper.computeHopGains (hopResult, controls, feedbackDetector.bandGains(), tailSuppressor, gains);
}

void AudioPath::handOverGains (int event, GainEngine engine, int numChannels) noexcept
{
    const float* g = eventBandGains[event].data();
    const float* f = eventFineGains[event].data();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& cs = *channels[(size_t) ch];
        if (lowLatencyActive)
        {
            cs.crossover.setGains (g);
            cs.firBank.setGains (g);
        }
        else if (engine == GainEngine::high)
        {
            // The other channels take channel 0's solved cascade instead of solving again.
            if (ch == 0 && eventNewHop[event])
                cs.cascade.setGains (f);
            else if (ch == 0)
                cs.cascade.setGainsBetweenSolves (f);
            else
                cs.cascade.setGainsFrom (channels[0]->cascade);
        }
        else
            cs.crossover.setGains (g);
    }
}

void AudioPath::processSpan (ChannelState& cs, float* data, int offset, int n, bool highEngine, bool delta) noexcept
{
    float* x = data + offset;
    std::copy (x, x + n, dryScratch);
    if (lowLatencyActive)
    {
        cs.firBank.processBlock (x, n);
        constexpr int ring = ChannelState::dryRingSize;
        for (int i = 0; i < n; ++i)
        {
            cs.dryDelay[(size_t) cs.dryIndex] = dryScratch[i];
            dryScratch[i] = cs.dryDelay[(size_t) ((cs.dryIndex - firLatency + ring) % ring)];
            cs.dryIndex = (cs.dryIndex + 1) % ring;
        }
    }
    else if (highEngine)
        cs.cascade.processBlock (x, n);
    else
        cs.crossover.processBlock (x, n);

    const float* fade = fadeAt + offset;
    if (delta)
        for (int i = 0; i < n; ++i)
            x[i] = (x[i] - dryScratch[i]) * fade[i];
    else
        for (int i = 0; i < n; ++i)
            x[i] *= fade[i];
}

void AudioPath::process (float* const* io, int numInputs, int numOutputs, int numSamples, const Controls& c) noexcept
{
    const ScopedFlushDenormals flush;

    // A latency-mode change fades the output out, rebuilds the path at the first
    // block that starts faded, and fades back in.
    if (! channels.empty() && (c.lowLatency != lowLatencyActive || switchPending))
    {
        if (! switchPending)
        {
            switchPending = true;
            fadeTarget = 0.0f;
        }
        if (fadeGain <= 0.01f)
        {
            buildLatencyMode (c.lowLatency);
            switchPending = false;
            fadeTarget = 1.0f;
        }
    }

    link.setControls (ModelControls::forDereverb (c.hop.drvNorm));

    const float inRms = largestRms (io, numInputs, numSamples);
    state.inputLevelDb = levelDb (inRms);

    const int nProc = std::min ((int) channels.size(), numOutputs);
    const bool run = prepared && nProc > 0;
    if (numSamples > 0 && run)
    {
        const bool highEngine = c.hop.engine == GainEngine::high;
        for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
        {
            const int n = std::min (chunkSize, numSamples - chunkStart);

            // Side-chain, sample by sample: hop boundaries, the guard and the fade.
            int events = 0;
            for (int i = 0; i < n; ++i)
            {
                const int s = chunkStart + i;
                float mono = 0.0f;
                for (int ch = 0; ch < nProc; ++ch)
                    mono += io[ch][s];
                if (nProc > 1)
                    mono /= (float) nProc;

                feedbackDetector.process (mono);
                bool event =
                    onsetGuard.advance (feedbackDetector.fastEnvelopes(), feedbackDetector.bandGains()) && c.onsetGuard;
                bool newHop = false;
                // Up to two 48 kHz samples (44.1 kHz); a hop ends on at most one of
                // them, as hops are 480 side-chain samples apart.
                float x48[SideChainResampler::kMaxOutputsPerInput];
                const int produced = decimator.process (mono, x48[0]) ? 1 : resampler.process (mono, x48);
                if (hopPending && link.isCurrent())
                {
                    computeHopGains (c.hop);
                    hopPending = false;
                    event = newHop = true;
                }
                for (int k = 0; k < produced; ++k)
                    if (link.pushSample (x48[k]))
                    {
                        if (c.offline)
                            link.waitForWorker();
                        if (hopPending) // the last hop's analysis did not come in time
                        {
                            computeHopGains (c.hop);
                            event = newHop = true;
                        }
                        hopPending = ! link.isCurrent();
                        if (! hopPending)
                        {
                            computeHopGains (c.hop);
                            event = newHop = true;
                        }
                    }
                if (event && events < maxEventsPerChunk)
                {
                    eventAt[events] = i;
                    eventNewHop[events] = newHop;
                    eventBandGains[events] = gains.bandGains;
                    eventFineGains[events] = gains.fineGains;
                    if (c.onsetGuard)
                        onsetGuard.apply (eventBandGains[events].data(),
                                          highEngine && ! lowLatencyActive ? eventFineGains[events].data() : nullptr,
                                          gainShaper.bandOfBins());
                    ++events;
                }

                if (fadeHoldSamples > 0)
                    --fadeHoldSamples;
                else
                    fadeGain = fadeTarget + (fadeGain - fadeTarget) * fadeCoef;
                fadeAt[i] = fadeGain;
            }

            // Engines, span by span; new gains take effect at their event's own sample.
            for (int span = 0; span <= events; ++span)
            {
                if (span > 0)
                    handOverGains (span - 1, c.hop.engine, nProc);
                const int from = span == 0 ? 0 : eventAt[span - 1];
                const int to = span < events ? eventAt[span] : n;
                if (to > from)
                    for (int ch = 0; ch < nProc; ++ch)
                        processSpan (*channels[(size_t) ch], io[ch] + chunkStart, from, to - from, highEngine, c.delta);
            }
        }
    }

    const float mid = run ? gains.midBandLevel : 0.0f;
    const float v = std::clamp ((mid - 0.12f) / 0.38f, 0.0f, 1.0f);
    state.voiceMeter = inRms < 0.00178f ? 0.0f : v;

    const int from = std::max (0, nProc - 1);
    for (int ch = nProc; ch < numOutputs; ++ch)
        if (from != ch)
            std::copy (io[from], io[from] + numSamples, io[ch]);

    state.outputLevelDb = levelDb (largestRms (io, numOutputs, numSamples));
}
} // namespace tsr
