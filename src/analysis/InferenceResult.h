#pragma once

#include "analysis/Framing.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tsr
{
// One hop of analysis handed from the inference worker to the audio thread:
// 1030 32-bit words with a fixed layout (word numbers in the comments). The
// record is copied whole, so it holds no pointers and no padding.
struct InferenceResult
{
    static constexpr int kBands = framing::bands;
    static constexpr int kBins = framing::bins;     // bins of the 960-point analysis FFT
    static constexpr int kDfBins = framing::dfBins; // bins refined by the deep filter
    static constexpr int kWords = 1030;

    float bandGains[kBands];       // words 0..31: gains of the 32 ERB bands
    float power[kBins];            // words 32..512: |X[k]|^2 of the analysis spectrum
    float processedPower[kDfBins]; // words 513..768: deep-filtered power (or g^2 |X|^2)
    float referencePower[kDfBins]; // words 769..1024: |X[k]|^2 of the same hop
    float voiceProb;               // word 1025
    float startupBlend;            // word 1026
    uint8_t dfValid;               // word 1027, byte 0: the deep filter ran this hop
    uint8_t silentOut;             // word 1027, byte 1: the engine saw silence
    uint8_t flagsReserved[2];      // word 1027, bytes 2..3: always 0
    float peak;                    // word 1028: input peak of the hop (before normalisation)
    int32_t sequence;              // word 1029: previous slot's number + 1

    InferenceResult() noexcept { setInitial(); }

    // The record as its 1030 words (floats; words 1027 and 1029 hold bit patterns).
    const float* words() const noexcept { return reinterpret_cast<const float*> (this); }

    // The record before any hop was analysed: unity gains, no spectrum, voice
    // probability 0.3, startup blend 0.5, no flags, sequence 0.
    void setInitial() noexcept
    {
        for (float& g : bandGains)
            g = 1.0f;
        for (float& p : power)
            p = 0.0f;
        for (float& p : processedPower)
            p = 0.0f;
        for (float& p : referencePower)
            p = 0.0f;
        voiceProb = 0.3f;
        startupBlend = 0.5f;
        dfValid = 0;
        silentOut = 0;
        flagsReserved[0] = flagsReserved[1] = 0;
        peak = 0.0f;
        sequence = 0;
    }
};

static_assert (sizeof (InferenceResult) == InferenceResult::kWords * 4, "InferenceResult must be 1030 words");
static_assert (std::is_trivially_copyable<InferenceResult>::value, "the record is copied as raw words between threads");
static_assert (offsetof (InferenceResult, power) == 32 * 4, "power starts at word 32");
static_assert (offsetof (InferenceResult, processedPower) == 513 * 4, "processed power starts at word 513");
static_assert (offsetof (InferenceResult, referencePower) == 769 * 4, "reference power starts at word 769");
static_assert (offsetof (InferenceResult, voiceProb) == 1025 * 4, "voiceProb is word 1025");
static_assert (offsetof (InferenceResult, dfValid) == 1027 * 4, "flags are word 1027");
static_assert (offsetof (InferenceResult, peak) == 1028 * 4, "peak is word 1028");
static_assert (offsetof (InferenceResult, sequence) == 1029 * 4, "sequence is word 1029");
} // namespace tsr
