#pragma once

#include "dsp/CrossoverBank.h"
#include "dsp/FirBandBank.h"
#include "dsp/PeakingCascadeFilterBank.h"

#include <array>

namespace tsr
{
// Everything the audio path keeps per input channel: the three gain engines and
// the dry ring that lines the dry signal up with the low-latency path. The gains
// are computed once per hop for all channels, so a stereo pair is gain-linked
// while every channel filters with its own state.
struct ChannelState
{
    static constexpr int dryRingSize = 4096;

    CrossoverBank crossover;
    PeakingCascadeFilterBank cascade;
    FirBandBank firBank;

    std::array<float, dryRingSize> dryDelay {};
    int dryIndex = 0;
};
} // namespace tsr
