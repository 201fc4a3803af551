#pragma once

#include "dsp/CrossoverBank.h"
#include "dsp/FirBandBank.h"
#include "dsp/GainShaper.h"
#include "dsp/PeakingCascadeFilterBank.h"

#include <array>
#include <memory>

namespace tsr
{
// Everything the audio path keeps per input channel: the three gain engines, the
// gains of the current and the previous hop, and the dry ring that lines the dry
// signal up with the low-latency path. Gains are computed on channel 0 and copied
// to the others, so a stereo pair is gain-linked while every channel filters with
// its own state.
struct ChannelState
{
    static constexpr int dryRingSize = 4096;

    // Present while the channel is prepared (between prepareToPlay and releaseResources).
    std::unique_ptr<bool> suppressorState;
    int hopCount = 0; // side-chain samples of the current hop (channel 0 only)
    ChannelHopGains gains;

    CrossoverBank crossover;
    PeakingCascadeFilterBank cascade;
    FirBandBank firBank;

    std::array<float, dryRingSize> dryDelay {};
    int dryIndex = 0;
};
} // namespace tsr
