#pragma once

namespace tsr
{
// The fixed framing of the analysis side-chain, in one place. The network, the
// frame analysis, the result record and the gain computation all work on these
// sizes; the files that loop over them alias these constants and assert what they
// rely on.
namespace framing
{
inline constexpr int sampleRate = 48000;     // side-chain rate, Hz
inline constexpr int hop = 480;              // samples per analysis hop (10 ms)
inline constexpr int fftSize = 960;          // analysis window and FFT length
inline constexpr int bins = fftSize / 2 + 1; // 481 bins, 50 Hz apart
inline constexpr int bands = 32;             // ERB analysis bands (band gains)
inline constexpr int dfBins = 256;           // lowest bins refined by the deep filter
inline constexpr int fineGains = 264;        // filters of the HIGH CPU peaking cascade

static_assert (bins == 481, "a 960-point FFT has 481 bins");
static_assert (fftSize == 2 * hop, "the window spans two hops (50 % overlap)");
static_assert (dfBins < bins && bands < bins, "bands and deep-filtered bins lie inside the spectrum");
} // namespace framing
} // namespace tsr
