#pragma once

#include <cstdint>
#include <cstring>

namespace tsr
{
// The record the inference worker publishes once per hop and the audio thread
// copies: 1030 32-bit words, all floats except the flag word and the sequence number.
struct InferenceResult
{
    static constexpr int numBands = 32;
    static constexpr int numBins = 481;
    static constexpr int numDfBins = 256;
    static constexpr int numWords = 1030;

    // Word offsets.
    static constexpr int bandGainsAt = 0;       // 32 band gains
    static constexpr int analysisPowerAt = 32;  // |X[k]|^2, k = 0..480
    static constexpr int processedPowerAt = 513; // deep-filtered (or band-gained) power, k = 0..255
    static constexpr int referencePowerAt = 769; // |X[k]|^2 of the same hop, k = 0..255
    static constexpr int voiceProbAt = 1025;
    static constexpr int startupBlendAt = 1026;
    static constexpr int flagsAt = 1027;         // byte 0: dfValid, byte 1: silentOut
    static constexpr int peakAt = 1028;
    static constexpr int sequenceAt = 1029;      // int32

    float words[numWords];

    float* bandGains() noexcept { return words + bandGainsAt; }
    const float* bandGains() const noexcept { return words + bandGainsAt; }
    float* analysisPower() noexcept { return words + analysisPowerAt; }
    const float* analysisPower() const noexcept { return words + analysisPowerAt; }
    float* processedPower() noexcept { return words + processedPowerAt; }
    const float* processedPower() const noexcept { return words + processedPowerAt; }
    float* referencePower() noexcept { return words + referencePowerAt; }
    const float* referencePower() const noexcept { return words + referencePowerAt; }

    float voiceProb() const noexcept { return words[voiceProbAt]; }
    float startupBlend() const noexcept { return words[startupBlendAt]; }
    float peak() const noexcept { return words[peakAt]; }

    std::uint32_t flags() const noexcept { return wordBits (flagsAt); }
    bool dfValid() const noexcept { return (flags() & 0xffu) != 0; }
    bool silentOut() const noexcept { return ((flags() >> 8) & 0xffu) != 0; }
    void setFlags (bool dfValidFlag, bool silentOutFlag) noexcept
    {
        setWordBits (flagsAt, (dfValidFlag ? 1u : 0u) | ((silentOutFlag ? 1u : 0u) << 8));
    }

    std::int32_t sequence() const noexcept { return (std::int32_t) wordBits (sequenceAt); }
    void setSequence (std::int32_t s) noexcept { setWordBits (sequenceAt, (std::uint32_t) s); }

    // The record before any hop was analysed: unity band gains, no powers,
    // voice probability 0.3, start-up blend 0.5, sequence 0.
    void setInitial() noexcept
    {
        for (auto& w : words)
            w = 0.0f;
        for (int b = 0; b < numBands; ++b)
            words[bandGainsAt + b] = 1.0f;
        words[voiceProbAt] = 0.3f;
        words[startupBlendAt] = 0.5f;
        setFlags (false, false);
        setSequence (0);
    }

private:
    std::uint32_t wordBits (int at) const noexcept
    {
        std::uint32_t v;
        std::memcpy (&v, &words[at], sizeof v);
        return v;
    }
    void setWordBits (int at, std::uint32_t v) noexcept { std::memcpy (&words[at], &v, sizeof v); }
};

static_assert (sizeof (InferenceResult) == 4 * InferenceResult::numWords, "1030 words, no padding");
} // namespace tsr
