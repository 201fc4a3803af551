#pragma once

#include "analysis/Framing.h"

#include <array>
#include <cstddef>

namespace tsr
{
// Opens a band's gain at a word onset before the network can. The network's gains
// reach the engines about two hops after the audio they describe, so the first
// 10-20 ms of a word that follows a pause would pass through the pause's low gains.
// The guard watches the feedback detector's fast band envelopes (0.5 ms attack) at
// the host rate and, every quarter hop, opens each band whose envelope has
//   - risen more than kRiseRatio over its value kRiseChecks checks (10 ms) ago, and
//   - climbed more than kFloorRatio above the band's noise floor, and
//   - is above kMinLevel (so that dither and denormals never count),
// holding it open for kHoldChecks checks (two and a half hops) after its last
// trigger: by then the network has seen the onset. The band's guard gain then
// falls by kReleasePerCheck each check, and the network's gains take over as it
// passes below them; a sudden drop would modulate a voice whose gains the network
// has not yet fully opened.
// A steady sound opens a band once, at its start; noise that stays steady never
// does. Bands where the feedback detector is cutting are never opened.
//
// The noise floor follows the envelope down at once (within a check) and climbs
// at kFloorClimbDbPerSecond, so it settles on the level between words; the guard
// stays shut for kWarmupChecks checks after a reset while the floor forms.
//
// Real time: every member is fixed-size; nothing allocates, locks or logs.
class OnsetGuard
{
public:
    static constexpr int kBands = framing::bands;
    static constexpr int kRiseChecks = 4;
    static constexpr int kHoldChecks = 8;
    static constexpr int kWarmupChecks = 20;
    static constexpr float kRiseRatio = 2.83f;  // +9 dB within 10 ms
    static constexpr float kFloorRatio = 3.98f; // +12 dB over the floor
    static constexpr float kMinLevel = 1.0e-4f;
    static constexpr float kFloorClimbDbPerSecond = 6.0f;
    static constexpr int kMinBands = 3;              // bands that must rise together at one check
    static constexpr float kFeedbackFree = 0.98f;    // detector gain above which a band may open
    static constexpr float kReleasePerCheck = 0.85f; // -1.4 dB a check, -26 dB in 46 ms
    static constexpr float kClosed = 0.05f;          // below this the guard lets go

    // Check interval: a quarter of a 10 ms hop at the host rate (at least one sample).
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // One host sample, after the feedback detector's step. At a check it updates the
    // floors, triggers and holds; returns true when the set of open bands changed.
    bool advance (const float* fastEnvelopes, const float* feedbackGains) noexcept;

    // Raises band gains (32) and, if fine is not null, the cascade's fine gains
    // (framing::fineGains, bins 0..255 by bandOfBin, 256..260 = bands 27..31) to the
    // guard gain of their band where it is higher.
    void apply (float* bandGains, float* fineGains, const unsigned char* bandOfBin) const noexcept;

    bool anyOpen() const noexcept { return openCount > 0; }
    bool isOpen (int b) const noexcept { return b >= 0 && b < kBands && level[(std::size_t) b] > 0.0f; }
    float guardGain (int b) const noexcept { return b >= 0 && b < kBands ? level[(std::size_t) b] : 0.0f; }
    int checkInterval() const noexcept { return interval; }

private:
    int interval = 120;
    int countdown = 120;
    int checks = 0;
    int openCount = 0;
    float floorClimb = 1.0f; // per check
    std::array<float, kBands> floor {};
    std::array<std::array<float, kBands>, kRiseChecks> past {};
    int pastIndex = 0;
    std::array<int, kBands> hold {};
    std::array<float, kBands> level {}; // the guard gain, 0 = shut
};
} // namespace tsr
