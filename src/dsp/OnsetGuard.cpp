/*
 * Every interval samples, advance() compares each band's fast envelope with its value kRiseChecks
 * checks earlier and with a slowly climbing floor. When at least kMinBands bands rise together, it
 * sets their guard level to 1 and holds it, after which the levels decay per check. apply() lifts
 * band and fine gains to these levels. prepare() derives interval and floorClimb from the rate,
 * then resets all state.
 */
#include "dsp/OnsetGuard.h"

#include <algorithm>
#include <cmath>

namespace tsr
{
void OnsetGuard::prepare (double sampleRate) noexcept
{
    const double hopSeconds = (double) framing::hop / (double) framing::sampleRate;
    // A quarter hop in host samples: a 10 ms hop at 48 kHz gives 120, and very low rates still
    // give at least 1.
    interval = std::max (1, (int) std::lround (sampleRate * hopSeconds * 0.25));
    const double checkSeconds = (double) interval / sampleRate;
    // Per-check floor growth: at 2.5 ms per check, 6 dB/s is 0.015 dB, a factor of about 1.0017.
    floorClimb = (float) std::pow (10.0, kFloorClimbDbPerSecond * checkSeconds / 20.0);
    reset();
}

void OnsetGuard::reset() noexcept
{
    countdown = interval;
    checks = 0;
    openCount = 0;
    floor.fill (0.0f);
    for (auto& p : past)
        p.fill (0.0f);
    pastIndex = 0;
    hold.fill (0);
    level.fill (0.0f);
}

bool OnsetGuard::advance (const float* fast, const float* feedbackGains) noexcept
{
    if (--countdown > 0)
        return false;
    countdown = interval;

    // armed stays false for the first kWarmupChecks checks; checks saturates there so it never
    // overflows.
    const bool armed = checks >= kWarmupChecks;
    checks = std::min (checks + 1, kWarmupChecks);
    auto& before = past[(size_t) pastIndex]; // kRiseChecks checks ago

    // The bands rising well above their floor; a word starts in several at once.
    std::array<bool, kBands> rising {};
    int risingCount = 0;
    for (size_t b = 0; b < (size_t) kBands; ++b)
    {
        const float e = std::isfinite (fast[b]) ? fast[b] : 0.0f;
        rising[b] = armed && e > kMinLevel && e > kRiseRatio * before[b] && e > kFloorRatio * floor[b]
                    && feedbackGains[b] >= kFeedbackFree;
        risingCount += rising[b] ? 1 : 0;
        // The floor drops to the envelope at once but rises by at most floorClimb per check;
        // before arming it simply tracks the envelope.
        floor[b] = (! armed || e < floor[b]) ? e : std::min (e, floor[b] * floorClimb);
        before[b] = e;
    }
    const bool onset = risingCount >= kMinBands;

    int open = 0;
    bool changed = false;
    for (size_t b = 0; b < (size_t) kBands; ++b)
    {
        const float was = level[b];
        float l = was;
        if (feedbackGains[b] < kFeedbackFree)
        {
            hold[b] = 0;
            l = 0.0f;
        }
        else if (onset && rising[b])
        {
            hold[b] = kHoldChecks;
            l = 1.0f;
        }
        else if (hold[b] > 0)
            --hold[b];
        else
            l = was * kReleasePerCheck >= kClosed ? was * kReleasePerCheck : 0.0f;
        level[b] = l;
        changed |= l != was;
        open += l > 0.0f ? 1 : 0;
    }
    pastIndex = (pastIndex + 1) % kRiseChecks;
    openCount = open;
    return changed;
}

void OnsetGuard::apply (float* bandGains, float* fineGains, const unsigned char* bandOfBin) const noexcept
{
    if (openCount == 0)
        return;
    for (size_t b = 0; b < (size_t) kBands; ++b)
        bandGains[b] = std::max (bandGains[b], level[b]);
    if (fineGains == nullptr)
        return;
    for (int k = 0; k < framing::dfBins; ++k)
        fineGains[k] = std::max (fineGains[k], level[bandOfBin[k]]);
    constexpr int upperBand = 27; // fine gains 256..260 follow bands 27..31
    for (int i = 0; i < 5; ++i)
        fineGains[framing::dfBins + i] = std::max (fineGains[framing::dfBins + i], level[(size_t) (upperBand + i)]);
}
} // namespace tsr
