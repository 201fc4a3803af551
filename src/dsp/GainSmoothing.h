#pragma once

namespace tsr
{
// Every gain engine glides its gains towards the per-hop targets with a per-sample
// one-pole: g += (target - g) * (1 - coef), coef = exp(-1 / (T * fs)).
// T is the attack time when the gain falls and the release time when it rises.
constexpr float kAttackSeconds = 0.0005f;
constexpr float kReleaseSeconds = 0.008f;

// The one-pole coefficient for a time constant in seconds at a sample rate;
// 0 (jump at once) for a non-positive time or rate.
float onePoleCoefficient (double seconds, double sampleRate);

struct GainGlide
{
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    void configure (double sampleRate, double attackSeconds, double releaseSeconds)
    {
        attackCoef = onePoleCoefficient (attackSeconds, sampleRate);
        releaseCoef = onePoleCoefficient (releaseSeconds, sampleRate);
    }

    // One step of a gain towards its target.
    float step (float current, float target) const noexcept
    {
        const float c = target < current ? attackCoef : releaseCoef;
        return target + (current - target) * c;
    }
};
} // namespace tsr
