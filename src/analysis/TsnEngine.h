#pragma once

#include "analysis/AnalysisWindow.h"
#include "analysis/ErbBandLayout.h"
#include "analysis/Framing.h"
#include "analysis/ModelControls.h"
#include "model/Fft960.h"
#include "model/TensorStore.h"
#include "model/TsnModel.h"

#include <atomic>
#include <complex>
#include <cstddef>
#include <string>

namespace tsr
{
// Deep-filter coefficients of one hop: 256 bins x 5 complex taps, tap t applying
// to the spectrum history slot t (slot 4 = the current hop).
struct DfRecords
{
    static constexpr int bins = framing::dfBins;
    static constexpr int taps = 5;
    std::complex<float> tap[bins][taps];

    // Taps 0..3 zero and tap 4 one: the current hop unchanged.
    void setPassthrough() noexcept;
};

// The network's frame step: level normalisation, silence handling, the STFT of the
// normalised hop, per-hop smoothing of the four controls, the forward pass, and the
// conversion of the network's 64 band gains and deep-filter coefficients into 32
// band gains and per-bin records. Runs on the inference worker thread only, apart
// from setControls.
class TsnEngine
{
public:
    static constexpr int hop = framing::hop;
    static constexpr int numControls = 4;
    static_assert (sizeof (ModelControls) == numControls * sizeof (float), "the controls are four floats");
    static constexpr float silenceThreshold = 3.0e-4f;
    static constexpr int silentHopsBeforeReset = 50;

    TsnEngine();

    // Parses the weight container and binds the network. On success the engine is
    // reset and loaded; on failure *error gets the message and the engine is not loaded.
    bool loadBlob (const void* data, std::size_t size, std::string* error);
    bool isLoaded() const noexcept { return loaded; }
    void markNotLoaded (const std::string& message);

    // Network state, normalisation and silence state back to start; the smoothed
    // controls jump to the current controls.
    void reset();

    // Called from the audio thread once per block; read once per hop.
    void setControls (const ModelControls& controls) noexcept;

    // One hop of 480 samples. False only when the engine is not loaded.
    bool processFrame (const float* frame, float* bandGains, DfRecords& dfRecords, float& voiceValue);

    float lastPeak() const noexcept { return peak; }
    bool lastSilentOut() const noexcept { return silentOut; }
    float currentNormGain() const noexcept { return normGain; }
    int silentHopCount() const noexcept { return silentCount; }

    TensorStore store;
    TsnModel model;
    std::string lastError;

private:
    void emitPassthrough (float* bandGains, DfRecords& dfRecords, float& voiceValue, bool silent);

    ErbBandLayout layout;
    AnalysisWindow window;
    Fft960 fft;
    bool loaded = false;

    float prevNorm[hop] {};
    float normalised[hop] {};
    float levelTrack = 0.001f;
    float normGain = 1.0f;
    float peak = 0.0f;
    bool silentState = true;
    bool silentOut = false;
    int silentCount = 0;

    std::atomic<float> controls[numControls];
    float smoothedControls[numControls] { 1.0f, 1.0f, 0.5f, 0.5f };

    std::complex<float> frameBuffer[Fft960::kSize];
    std::complex<float> spectrum[Fft960::kSize];
    float binGains[ErbBandLayout::numBins] {};
};
} // namespace tsr
