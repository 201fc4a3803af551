#pragma once

#include <vector>

namespace tsr
{
// Brings the mono analysis side-chain from 44.1, 88.2 or 176.4 kHz to 48 kHz; the
// audio itself is never resampled. A rational polyphase resampler: conceptually the
// input is raised by L (zeros between samples), low-passed and every M-th sample is
// kept, with L / M = 160 / 147, 80 / 147 or 40 / 147. Only the taps that meet input
// samples are computed, so each 48 kHz output is one dot product of tapsPerPhase
// coefficients with the newest input samples.
//
// The low-pass is a Kaiser-windowed sinc (beta 7.86, about 80 dB stop band) with its
// pass band to 20 kHz. Its stop band starts where the first image of 20 kHz lands
// (24.1 kHz at 44.1 kHz, where the rate is raised), or at 28 kHz, which folds to
// 20 kHz at 48 kHz (88.2 and 176.4 kHz, where it is lowered). Only the top analysis
// band (above 20 kHz) may see a little image or alias energy.
//
// The filter is linear-phase: the side-chain lags the host input by a fixed
// (tapsPerPhase * L - 1) / (2 L) host samples: 28, 32 and 56 samples (56, 64 and 112
// taps per phase), 0.63, 0.36 and 0.32 ms at 44.1, 88.2 and 176.4 kHz. The lag delays
// the analysis only, never the audio.
//
// One 10 ms hop of 480 outputs takes exactly 441, 882 or 1764 inputs. At 44.1 kHz
// one input can complete two outputs (160 outputs per 147 inputs), so process()
// writes up to two samples.
class SideChainResampler
{
public:
    static constexpr int kMaxOutputsPerInput = 2;

    // Chooses L, M and the filter for fs (44100, 88200 or 176400 within 0.5 Hz),
    // designs the coefficients (allocates: preparation only) and clears the state.
    // Returns whether fs is one of these rates; any other rate disables process().
    bool configure (double fs);

    // One host-rate sample in; writes 0, 1 or 2 samples at 48 kHz to out and returns
    // how many. Never allocates. The output phase carries over from call to call.
    int process (float x, float* out) noexcept;

    bool isEnabled() const noexcept { return enabled; }
    int getInterpolation() const noexcept { return up; }
    int getDecimation() const noexcept { return down; }
    int getTapsPerPhase() const noexcept { return taps; }
    // The filter's group delay in host samples.
    double getDelaySamples() const noexcept;

private:
    bool enabled = false;
    int up = 1, down = 1, taps = 0;
    int nextOutput = 0;   // position of the next output, in steps of 1/up input sample
    int historyIndex = 0; // oldest of the newest `taps` inputs in `history`
    // Phase p's taps in time order, oldest input first: coefficients[p * taps + j].
    std::vector<float> coefficients;
    // The newest `taps` inputs, each stored twice (at i and i + taps) so that they are
    // always contiguous from historyIndex on.
    std::vector<float> history;
};
} // namespace tsr
