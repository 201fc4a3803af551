// The processor's real-time side: preparation, the block loop, the latency-mode
// switch, BYPASS, DELTA and the meters. The engines, the side-chain decimator, the
// gain shaping and the inference worker do the work; this file wires them.

#include "PluginProcessor.h"
#include "processor/Diagnostics.h"
#include "processor/Parameters.h"

#if TSR_HAS_WEIGHTS
 #include "BinaryData.h"
#endif

#include <cmath>

namespace
{
constexpr int hopSamples = 480;
constexpr float releaseMs = 8.0f;

// The embedded weight container, or null when the build carries none.
std::pair<const void*, std::size_t> embeddedWeights()
{
#if TSR_HAS_WEIGHTS
    return { BinaryData::tsn1f_tsnw, (std::size_t) BinaryData::tsn1f_tsnwSize };
#else
    return { nullptr, 0 };
#endif
}

float rawParameter (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

float levelDb (float rms) { return rms > 1.0e-7f ? 20.0f * std::log10 (rms) : -60.0f; }

float largestRms (const juce::AudioBuffer<float>& buffer, int channels)
{
    float rms = 0.0f;
    for (int ch = 0; ch < std::min (channels, buffer.getNumChannels()); ++ch)
        rms = std::max (rms, buffer.getRMSLevel (ch, 0, buffer.getNumSamples()));
    return rms;
}
} // namespace

void TamsorLiveProAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double fs = sampleRate;
    tsr::emitDiagnostic ("[TSR] prepareToPlay: ENTER");
    tsr::emitDiagnostic (juce::String ("[TSR] build v1.1.6 EXPOSE_DEV_UI=") + juce::String (TSR_EXPOSE_DEV_UI)
                         + " ENABLE_LOGGING=" + juce::String (TSR_ENABLE_LOGGING));
    if constexpr (tsr::diagnosticsEnabled())
        tsr::emitDiagnostic ("[TSR] host=" + juce::String (juce::PluginHostType().getHostDescription())
                             + " wrapper=" + getWrapperTypeDescription (wrapperType) + " SR=" + juce::String (fs)
                             + " block=" + juce::String (maximumExpectedSamplesPerBlock)
                             + " inCh=" + juce::String (getTotalNumInputChannels())
                             + " outCh=" + juce::String (getTotalNumOutputChannels()));
    currentSampleRate = fs;

    for (auto& cs : channelStates)
        cs->suppressorState.reset();
    channelStates.clear();

    tsr::emitDiagnostic ("[TSR] prepareToPlay: constructing ChannelStates");
    const int numChannels = std::max (1, getTotalNumInputChannels());
    for (int i = 0; i < numChannels; ++i)
        channelStates.push_back (std::make_unique<tsr::ChannelState>());
    tsr::emitDiagnostic ("[TSR] prepareToPlay: ChannelStates constructed OK");

    for (int i = 0; i < numChannels; ++i)
    {
        tsr::emitDiagnostic (juce::String::formatted ("[TSR] prepareToPlay: configuring ch[%d]", i));
        auto& cs = *channelStates[(size_t) i];
        cs.suppressorState = std::make_unique<bool> (true);
        cs.hopCount = 0;
        cs.gains.smoothedVoice = 0.0f;
    }

    worker.stopWorker();
    worker.resetForPlay();
    gainShaper.reset();

    const auto [blob, blobSize] = embeddedWeights();
    worker.registerBlob (blob, blobSize);
    tsr::emitDiagnostic ("[TSR] prepareToPlay: TSN-Blob registriert (Lazy-Init)");

    const float* edges = worker.bandUpperEdgesHz();
    for (auto& cs : channelStates)
    {
        cs->crossover.init (fs, edges);
        cs->cascade.init (fs, edges);
        cs->gains.fineGains.fill (1.0f);
        cs->gains.heldFineGains.fill (1.0f);
    }

    worker.startWorker();

    feedbackDetector.init (fs, edges);
    feedbackDetector.reset();
    tailSuppressor.reset();

    sampleRateSupported = decimator.configure (fs);
    hostSampleRate = (int) (fs + 0.5);
    tsr::emitDiagnostic ("[TSR] prepareToPlay: DONE (async worker + guard ready)");

    for (auto& cs : channelStates)
        cs->firBank.init (fs);

    lowLatencyActive = false;
    switchPending = false;
    reportedLatency = 0;
    releaseMsApplied = -1.0f;

    if ((int) (rawParameter (apvts, tsr::ParamId::latencyMode) + 0.5f) > 0)
        buildLatencyMode (true);

    fadeGain = 1.0f;
    fadeTarget = 1.0f;
    fadeHoldSamples = 0;
    fadeCoef = (float) std::exp (-1.0 / (fs * 0.005));

    if (reportedLatency != getLatencySamples())
        setLatencySamples (reportedLatency);
}

void TamsorLiveProAudioProcessor::releaseResources()
{
    worker.stopWorker();
    for (auto& cs : channelStates)
        cs->suppressorState.reset();
}

void TamsorLiveProAudioProcessor::buildLatencyMode (bool low)
{
    lowLatencyActive = low;
    if (low)
    {
        // Band edges from DC to the host's Nyquist frequency: the band responses then
        // sum to a pure delay, so unity gains give back the input 127 samples late.
        const auto e = worker.bandLayout().fullBandEdgesHz ((float) hostSampleRate.load() * 0.5f);

        for (auto& cs : channelStates)
        {
            cs->firBank.designBands (e.data(), 32, 256);
            cs->dryDelay.fill (0.0f);
            cs->dryIndex = 0;
        }
        firLatency = channelStates.empty()
                         ? 0
                         : juce::jlimit (0, tsr::ChannelState::dryRingSize - 1, channelStates[0]->firBank.getTaps() / 2);
        if constexpr (tsr::diagnosticsEnabled())
            tsr::emitDiagnostic ("[TSR] LOW-Mode: FULLBAND (32 Baender, DC-Nyquist) taps=256 linPhase latency="
                                 + juce::String (firLatency) + "smp");
    }
    else
        firLatency = 0;

    // The FIR path starts with an empty delay line: it gives silence for firLatency
    // samples and then the delayed signal at once. Fading in over that edge would
    // click, so the fade-in waits until the delay line has filled.
    fadeGain = 0.0f;
    fadeHoldSamples = low ? firLatency : 0;
    reportedLatency = low ? firLatency : 0;
    setLatencySamples (reportedLatency);
    updateHostDisplay (ChangeDetails().withLatencyChanged (true));
}

void TamsorLiveProAudioProcessor::computeHopGains (const tsr::HopControls& controls, int numChannels)
{
    auto& ch0 = *channelStates[0];
    worker.readLatestResult (hopResult);
    gainShaper.computeHopGains (hopResult, controls, feedbackDetector.bandGains(), tailSuppressor, ch0.gains);

    for (int ch = 1; ch < numChannels; ++ch)
        tsr::GainShaper::copyHopGains (ch0.gains, channelStates[(size_t) ch]->gains, controls.engine);
    ch0.hopCount = 0;
}

void TamsorLiveProAudioProcessor::handOverHopGains (int hop, tsr::GainEngine engine, int numChannels) noexcept
{
    const float* g = hopBandGains[hop].data();
    const float* f = hopFineGains[hop].data();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& cs = *channelStates[(size_t) ch];
        if (lowLatencyActive)
        {
            cs.crossover.setGains (g);
            cs.firBank.setGains (g);
        }
        else if (engine == tsr::GainEngine::high)
        {
            // The gains are linked: the other channels take channel 0's solved cascade.
            if (ch == 0)
                cs.cascade.setGains (f);
            else
                cs.cascade.setGainsFrom (channelStates[0]->cascade);
        }
        else
            cs.crossover.setGains (g);
    }
}

void TamsorLiveProAudioProcessor::processSpan (tsr::ChannelState& cs, float* data, int offset, int n, bool highEngine,
                                               bool delta) noexcept
{
    float* x = data + offset;
    std::copy (x, x + n, dryScratch);
    if (lowLatencyActive)
    {
        cs.firBank.processBlock (x, n);
        constexpr int ring = tsr::ChannelState::dryRingSize;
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

void TamsorLiveProAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    juce::ScopedNoDenormals noDenormals;

    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = numIn; ch < std::min (numOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (bypassOn.load() || ! sampleRateSupported.load())
        return;

    // A latency-mode change fades the output out, rebuilds the path at the first
    // block that starts faded, and fades back in.
    const bool wantLow = juce::jlimit (0, 1, (int) (rawParameter (apvts, tsr::ParamId::latencyMode) + 0.5f)) == 1;
    if (wantLow != lowLatencyActive || switchPending)
    {
        if (! switchPending)
        {
            switchPending = true;
            fadeTarget = 0.0f;
        }
        if (fadeGain <= 0.01f)
        {
            buildLatencyMode (wantLow);
            switchPending = false;
            fadeTarget = 1.0f;
        }
    }

    if (releaseMsApplied != releaseMs)
    {
        releaseMsApplied = releaseMs;
        for (auto& cs : channelStates)
        {
            cs->cascade.setReleaseMs (releaseMs, currentSampleRate);
            cs->crossover.setReleaseMs (releaseMs, currentSampleRate);
            cs->firBank.setReleaseMs (releaseMs, currentSampleRate);
        }
    }

    tsr::HopControls controls;
    controls.strengthNorm = juce::jlimit (0.0f, 1.0f, rawParameter (apvts, tsr::ParamId::strength) / 100.0f);
    const float smooth = rawParameter (apvts, tsr::ParamId::smoothMul);
    controls.smoothMul = std::isfinite (smooth) ? juce::jlimit (0.25f, 4.0f, smooth) : 1.0f;
    controls.engine = juce::jlimit (0, 1, (int) rawParameter (apvts, tsr::ParamId::engineType)) == 1 ? tsr::GainEngine::high
                                                                                                     : tsr::GainEngine::low;
    const float drv = rawParameter (apvts, tsr::ParamId::dereverbAmount) / 100.0f;
    controls.drvNorm = std::isfinite (drv) ? juce::jlimit (0.0f, 1.0f, drv) : 0.0f;
    worker.setControls (1.0f, 1.0f + controls.drvNorm, 0.5f, 0.5f);

    const float inRms = largestRms (buffer, numIn);
    inputLevelDb = levelDb (inRms);

    const int nProc = std::min ({ (int) channelStates.size(), numOut, buffer.getNumChannels() });
    const bool haveCh0 = nProc > 0 && channelStates[0] != nullptr && channelStates[0]->suppressorState != nullptr;

    if (numSamples > 0 && haveCh0)
    {
        auto& ch0 = *channelStates[0];
        const bool offline = isNonRealtime();
        const bool highEngine = controls.engine == tsr::GainEngine::high;

        for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
        {
            const int n = std::min (chunkSize, numSamples - chunkStart);

            // Side-chain, sample by sample: hop boundaries and the fade.
            int hops = 0;
            for (int i = 0; i < n; ++i)
            {
                const int s = chunkStart + i;
                float mono = 0.0f;
                for (int ch = 0; ch < nProc; ++ch)
                    mono += buffer.getSample (ch, s);
                if (nProc > 1)
                    mono /= (float) nProc;

                feedbackDetector.process (mono);
                float x48 = 0.0f;
                if (decimator.process (mono, x48))
                {
                    ++ch0.hopCount;
                    if (worker.pushSample (x48) && offline)
                        worker.waitForWorker();
                }
                if (ch0.hopCount >= hopSamples)
                {
                    computeHopGains (controls, nProc);
                    jassert (hops < maxHopsPerChunk);
                    hopAt[hops] = i;
                    hopBandGains[hops] = ch0.gains.bandGains;
                    hopFineGains[hops] = ch0.gains.fineGains;
                    ++hops;
                }

                if (fadeHoldSamples > 0)
                    --fadeHoldSamples;
                else
                    fadeGain = fadeTarget + (fadeGain - fadeTarget) * fadeCoef;
                fadeAt[i] = fadeGain;
            }

            // Engines, span by span; new gains take effect at the hop's own sample.
            const bool delta = deltaOn.load (std::memory_order_relaxed);
            for (int span = 0; span <= hops; ++span)
            {
                if (span > 0)
                    handOverHopGains (span - 1, controls.engine, nProc);
                const int from = span == 0 ? 0 : hopAt[span - 1];
                const int to = span < hops ? hopAt[span] : n;
                if (to > from)
                    for (int ch = 0; ch < nProc; ++ch)
                        processSpan (*channelStates[(size_t) ch], buffer.getWritePointer (ch, chunkStart), from, to - from,
                                     highEngine, delta);
            }
        }
    }

    const float mid = haveCh0 ? channelStates[0]->gains.midBandLevel : 0.0f;
    const float v = juce::jlimit (0.0f, 1.0f, (mid - 0.12f) / 0.38f);
    voiceMeter = inRms < 0.00178f ? 0.0f : v;

    for (int ch = nProc; ch < std::min (numOut, buffer.getNumChannels()); ++ch)
    {
        const int from = std::max (0, nProc - 1);
        if (from != ch)
            buffer.copyFrom (ch, 0, buffer, from, 0, numSamples);
    }

    outputLevelDb = levelDb (largestRms (buffer, numOut));
}
