#pragma once

#include <array>
#include <cstddef>

namespace tsr::test
{
// Band gain vectors (32 bands of the analysis layout) for measuring what the gain
// engines realise.
using BandGains = std::array<float, 32>;

inline BandGains flatGains (float g)
{
    BandGains v;
    v.fill (g);
    return v;
}

// Odd bands at `odd`, even bands at `even`.
inline BandGains alternatingGains (float even, float odd)
{
    BandGains v;
    for (int b = 0; b < 32; ++b)
        v[(std::size_t) b] = b % 2 ? odd : even;
    return v;
}

// Bands below `firstHigh` at `low`, the rest at `high`.
inline BandGains stepGains (int firstHigh, float low, float high)
{
    BandGains v;
    for (int b = 0; b < 32; ++b)
        v[(std::size_t) b] = b < firstHigh ? low : high;
    return v;
}

// A typical network output on noisy speech: 0.7..1 in the speech bands, deep cuts
// below 150 Hz and towards the top.
inline BandGains noisySpeechGains()
{
    return {
        0.05f, 0.08f, 0.2f, 0.5f, 0.8f,  0.9f, 0.95f, 1.0f, 0.97f, 0.92f, 0.95f, 0.9f, 0.85f, 0.9f,  0.88f, 0.8f,
        0.85f, 0.9f,  0.8f, 0.7f, 0.75f, 0.6f, 0.5f,  0.4f, 0.3f,  0.2f,  0.15f, 0.1f, 0.08f, 0.05f, 0.05f, 0.03f
    };
}

// Clean speech: every band between 0.9 and 1.
inline BandGains cleanSpeechGains()
{
    BandGains v;
    for (int b = 0; b < 32; ++b)
        v[(std::size_t) b] = 0.9f + 0.01f * (float) ((b * 7) % 11);
    return v;
}
} // namespace tsr::test
