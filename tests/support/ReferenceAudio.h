#pragma once

#include <string>
#include <vector>

namespace tsr::test
{
// Samples of a WAV file's first channel as floats in -1..1 (16-bit PCM or 32-bit
// float); empty when the file cannot be read or has another format.
std::vector<float> readWavFirstChannel (const std::string& path);

// Raw little-endian float32 files, the form of the recorded reference outputs.
std::vector<float> readRawFloats (const std::string& path);
bool writeRawFloats (const std::string& path, const std::vector<float>& data);

// The fixed stereo input of the whole-path reference renders: half a second of the
// bundled noisy voice clip from 2.0 s on the left, and the same length from 5.0 s
// at half level on the right, so the channels differ and the gains are linked.
// Planar: left samples, then right samples. Empty when the clip is missing.
struct StereoClip
{
    int numSamples = 0;
    std::vector<float> left, right;
};
StereoClip audioPathReferenceInput (const std::string& resourcesDir);
} // namespace tsr::test
