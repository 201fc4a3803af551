#pragma once
// Writes TSNW weight containers from named tensors: the tools and the tests use
// it; the plug-in only reads blobs. docs/weights-format.md describes the format.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tsr
{

struct BlobTensor
{
    std::string name;
    std::vector<std::uint32_t> shape; // extents, outermost first; empty for a scalar
    std::vector<float> data;          // must hold the product of the extents (1 for rank 0)
};

struct BlobContents
{
    std::string magic = "TSNW"; // "TSNT" marks a container that is not a weight set
    std::string presetName;
    std::array<std::uint32_t, 10> headerConstants {}; // A0..A9
    std::uint32_t scrambleSeed = 0;                   // 0 stores the data plain
    std::vector<BlobTensor> tensors;
};

enum class RecordOrder
{
    Canonical, // "meta.cfg_floats" first, the others in ascending byte order of their names
    AsGiven,   // exactly the order of BlobContents::tensors (duplicates stay in place)
};

// Serialises the contents. Throws std::invalid_argument when the parser would
// reject the result: a magic other than four bytes, a preset name over 256 bytes,
// more than 4096 tensors, a name over 512 bytes, a rank over 8, or data whose
// size differs from the product of the shape, or a result shorter than the
// 64-byte minimum (no preset name and no tensors). Duplicate names are written as
// given (the reader keeps the first).
std::vector<std::uint8_t> writeBlob (const BlobContents& contents, RecordOrder order = RecordOrder::Canonical);

// Sort rule of RecordOrder::Canonical: true when a's record goes before b's.
bool canonicalRecordLess (const std::string& a, const std::string& b);

} // namespace tsr
