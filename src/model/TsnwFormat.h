#pragma once
// Constants and the scrambling stream of the TSNW weight container, shared by the
// parser (TensorStore) and the writer (BlobWriter). The training pipeline's Python
// writer uses the same values; changing any of them breaks every existing blob.
// docs/weights-format.md describes the layout for users of the tools.

#include <cstddef>
#include <cstdint>

namespace tsr::tsnw
{

inline constexpr char kWeightsMagic[4] = { 'T', 'S', 'N', 'W' };
inline constexpr char kTestMagic[4] = { 'T', 'S', 'N', 'T' };
inline constexpr std::uint32_t kVersion = 1;

inline constexpr std::size_t kMinBlobSize = 64;
inline constexpr std::uint32_t kMaxPresetNameLength = 256;
inline constexpr std::uint32_t kMaxTensorCount = 4096;
inline constexpr std::uint32_t kMaxNameLength = 512;
inline constexpr std::uint32_t kMaxRank = 8;
inline constexpr std::size_t kHeaderConstantCount = 10;

// Byte offsets of the header; fields after the preset name move with its length P.
inline constexpr std::size_t kPresetLengthOffset = 8;
inline constexpr std::size_t kPresetNameOffset = 12;
// Bytes from the end of the preset name to the first record: A0..A9, seed, count.
inline constexpr std::size_t kHeaderTailSize = 4 * kHeaderConstantCount + 4 + 4;

// 32-bit linear congruential generator x' = M * x + K (mod 2^32) that scrambles the
// data words, and the odd step D by which the per-record offset t advances.
inline constexpr std::uint32_t kLcgMultiplier = 1664525u;   // M
inline constexpr std::uint32_t kLcgIncrement = 1013904223u; // K
inline constexpr std::uint32_t kRecordStep = 0x9E3779B9u;   // D

// XORs n data words of one record with its generator stream. The same call
// scrambles and unscrambles. recordOffset is t before this record's own step:
// D times the record's position in the file (mod 2^32). A zero seed stores the
// data plain and leaves the words unchanged.
inline void
    scrambleWords (std::uint32_t* words, std::size_t n, std::uint32_t scrambleSeed, std::uint32_t recordOffset) noexcept
{
    if (scrambleSeed == 0)
        return;
    std::uint32_t x = scrambleSeed ^ recordOffset;
    for (std::size_t j = 0; j < n; ++j)
    {
        x = kLcgMultiplier * x + kLcgIncrement;
        words[j] ^= x;
    }
}

} // namespace tsr::tsnw
