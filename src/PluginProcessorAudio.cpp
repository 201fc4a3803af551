// The processor's real-time side: the host-facing wiring of the audio path. The
// path itself (engines, side-chain, gains, fades, meters) is tsr::AudioPath; this
// file prepares it with the worker, passes BYPASS and unsupported rates through,
// reads the parameters once per block and tells the host about latency changes.

#include "PluginProcessor.h"
#include "processor/Diagnostics.h"

#if TSR_HAS_WEIGHTS
#include "BinaryData.h"
#endif

namespace
{
// The embedded weight container, or null when the build carries none.
std::pair<const void*, std::size_t> embeddedWeights()
{
#if TSR_HAS_WEIGHTS
    return { BinaryData::tsn1f_tsnw, (std::size_t) BinaryData::tsn1f_tsnwSize };
#else
    return { nullptr, 0 };
#endif
}
} // namespace

tsr::AudioPath::Controls TamsorLiveProAudioProcessor::readControls() const noexcept
{
    // The five parameters are read once per call, so one block sees a single consistent set of
    // values even if the host moves a control during it; DELTA and the offline flag are added
    // afterwards because they are not parameters.
    auto c = tsr::AudioPath::Controls::fromParameters (params.strength->load(),
                                                       params.smoothMul->load(),
                                                       params.engineType->load(),
                                                       params.dereverbAmount->load(),
                                                       params.latencyMode->load());
    c.delta = deltaOn.load();
    c.offline = isNonRealtime();
    return c;
}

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

    // The worker is stopped before its reset and before the weights are registered, and it is
    // started again only after path.prepare. Its thread therefore never runs while either of them
    // is being set up.
    worker.stopWorker();
    worker.resetForPlay();
    const auto [blob, blobSize] = embeddedWeights();
    worker.registerBlob (blob, blobSize);
    tsr::emitDiagnostic ("[TSR] prepareToPlay: TSN-Blob registriert (Lazy-Init)");

    tsr::emitDiagnostic ("[TSR] prepareToPlay: constructing ChannelStates");
    // The channel count is at least 1, so a layout with no input bus still prepares one channel
    // state. Low latency follows the latency-mode parameter as it stands now.
    path.prepare (
        fs, maximumExpectedSamplesPerBlock, std::max (1, getTotalNumInputChannels()), readControls().lowLatency);
    tsr::emitDiagnostic ("[TSR] prepareToPlay: ChannelStates constructed OK");
    worker.startWorker();

    // path.prepare decides whether the rate is supported. While it is not, processBlock leaves the
    // buffer as the host gave it.
    sampleRateSupported = path.status().rateSupported;
    // Rounded to the nearest integer: 44100.0 gives 44100, and 47999.6 gives 48000.
    hostSampleRate = (int) (fs + 0.5);
    tsr::emitDiagnostic ("[TSR] prepareToPlay: DONE (async worker + guard ready)");

    // If the path has done no latency build yet, publishLatency returns at once because 0 equals
    // 0. The check below then still brings the host's latency in line with the path.
    latencyBuildsSeen = 0;
    publishLatency();
    if (path.status().latencySamples != getLatencySamples())
        setLatencySamples (path.status().latencySamples);
}

void TamsorLiveProAudioProcessor::releaseResources()
{
    worker.stopWorker();
    path.release();
}

void TamsorLiveProAudioProcessor::publishLatency()
{
    const auto& status = path.status();
    // Work happens only when the path has built a latency mode since the last call. Calling it
    // every block therefore costs one comparison.
    if (status.latencyBuilds == latencyBuildsSeen)
        return;
    latencyBuildsSeen = status.latencyBuilds;
    if constexpr (tsr::diagnosticsEnabled())
        if (path.isLowLatencyActive())
            tsr::emitDiagnostic ("[TSR] LOW-Mode: FULLBAND (32 Baender, DC-Nyquist) taps=256 linPhase latency="
                                 + juce::String (status.latencySamples) + "smp");
    setLatencySamples (status.latencySamples);
    // The latency flag tells the host that the plug-in's delay has changed.
    updateHostDisplay (ChangeDetails().withLatencyChanged (true));
}

void TamsorLiveProAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Output channels with no matching input are cleared so they carry no stale data. For example,
    // numIn 1 and numOut 2 clears channel 1.
    for (int ch = numIn; ch < numOut; ++ch)
        buffer.clear (ch, 0, numSamples);

    // In this case the input stays in the buffer as a dry pass-through, and the meters keep their
    // last values.
    if (bypassOn.load() || ! sampleRateSupported.load())
        return;

    path.process (buffer.getArrayOfWritePointers(), numIn, numOut, numSamples, readControls());

    const auto& status = path.status();
    // The levels are copied to atomics that the editor's timer reads.
    inputLevelDb = status.inputLevelDb;
    outputLevelDb = status.outputLevelDb;
    voiceMeter = status.voiceMeter;
    publishLatency();
}
