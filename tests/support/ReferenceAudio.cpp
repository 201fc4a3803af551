/*
 * Test-side audio I/O: a small RIFF/WAVE reader that keeps only the first channel, raw float32
 * file reading and writing, and the fixed stereo clip cut from the bundled demo recording. Each
 * reader loads the whole file with readAll and returns an empty vector on failure, so callers
 * check for emptiness rather than catch errors.
 */
#include "support/ReferenceAudio.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tsr::test
{
namespace
{
// The top byte is cast first because an int shifted left by 24 can overflow for bytes of 128 or
// more.
std::uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t le16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

std::vector<unsigned char> readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

std::vector<float> readWavFirstChannel (const std::string& path)
{
    const auto bytes = readAll (path);
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0
        || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return {};

    int format = 0, channels = 0, bits = 0;
    // Chunks are walked in file order, so a data chunk met before fmt is skipped while channels is
    // still 0; without a later data chunk the read then returns empty.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const unsigned char* chunk = bytes.data() + pos;
        const std::size_t size = le32 (chunk + 4);
        const std::size_t body = pos + 8;
        // A chunk whose declared size runs past the end of the file makes the whole read fail.
        if (body + size > bytes.size())
            return {};
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            format = le16 (chunk + 8);
            channels = le16 (chunk + 10);
            bits = le16 (chunk + 22);
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && channels > 0)
        {
            // Only the first sample of each frame is read; for example, 16-bit stereo gives 4-byte
            // frames and one output value per frame.
            const int frameBytes = channels * bits / 8;
            if (frameBytes <= 0)
                return {};
            std::vector<float> out (size / (std::size_t) frameBytes);
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                const unsigned char* s = bytes.data() + body + i * (std::size_t) frameBytes;
                if (format == 1 && bits == 16)
                    out[i] = (float) (std::int16_t) le16 (s) / 32768.0f;
                else if (format == 3 && bits == 32)
                    std::memcpy (&out[i], s, 4);
                else
                    return {};
            }
            return out;
        }
        // RIFF pads odd-sized chunks to an even length, hence the extra byte.
        pos = body + size + (size & 1);
    }
    return {};
}

std::vector<float> readRawFloats (const std::string& path)
{
    const auto bytes = readAll (path);
    std::vector<float> out (bytes.size() / sizeof (float));
    // Trailing bytes short of a whole float are dropped.
    std::memcpy (out.data(), bytes.data(), out.size() * sizeof (float));
    return out;
}

bool writeRawFloats (const std::string& path, const std::vector<float>& data)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (data.data()), (std::streamsize) (data.size() * sizeof (float)));
    return (bool) out;
}

StereoClip audioPathReferenceInput (const std::string& resourcesDir)
{
    constexpr int fs = 48000, length = fs / 2;
    const auto clip = readWavFirstChannel (resourcesDir + "/demo/noisy_voice_48k.wav");
    StereoClip c;
    // The right channel reads up to 5.5 s, so the clip needs at least 264000 samples.
    if (clip.size() < (std::size_t) (5 * fs + length))
        return c;
    c.numSamples = length;
    c.left.assign (clip.begin() + 2 * fs, clip.begin() + 2 * fs + length);
    c.right.assign (clip.begin() + 5 * fs, clip.begin() + 5 * fs + length);
    for (auto& x : c.right)
        x *= 0.5f;
    return c;
}
} // namespace tsr::test
