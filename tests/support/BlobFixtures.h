#pragma once
// Weight containers for tests and the fuzz seed corpus: complete blobs for the
// voice network with random weights of the right names and element counts, the
// small shared test vector, and byte-level helpers to damage a written blob.

#include "model/BlobWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::test
{

// The blob-defined sizes of the network; the defaults are those of the shipped
// weights. Every other width is fixed in the build.
struct ArchitectureOptions
{
    std::uint32_t coreHidden = 112;    // A3
    std::uint32_t coreBlocks = 2;      // A5 (needs coreBlocks + 1 FiLM heads)
    std::uint32_t smootherHidden = 64; // A7
    std::uint32_t dfHidden = 96;       // A8
    std::uint32_t cfgFloatCount = 10;  // meta.cfg_floats holds at least 10
};

// Every tensor the binding looks up, in its lookup order: 98 for the default
// options, 22 more per further core block (its 20 and one more FiLM head). Weights are deterministic for a given
// weightSeed and small enough to keep a forward pass finite; PReLU slopes are
// 0.25, layer-norm gains near 1, erb_fe.fb_t non-negative, meta.cfg_floats
// holds plausible settings (see the .cpp).
std::vector<BlobTensor> architectureTensors (const ArchitectureOptions& options = {}, std::uint32_t weightSeed = 1);

// Header constants A0..A9 for the options (A0, A1, A2, A4, A6, A9 fixed).
std::array<std::uint32_t, 10> architectureConstants (const ArchitectureOptions& options = {});

// A complete weight blob: magic "TSNW", preset "df256_h112", constants and tensors
// of the options. scrambleSeed 0 stores the data plain.
BlobContents architectureBlob (const ArchitectureOptions& options = {},
                               std::uint32_t weightSeed = 1,
                               std::uint32_t scrambleSeed = 0x5EED1234u);

// The contents of tests/data/tiny_scrambled.tsnw (written with RecordOrder::AsGiven).
BlobContents tinyScrambledContents();
inline constexpr const char* kTinyScrambledFile = "tiny_scrambled.tsnw";

// Edits of blob contents before writing. tensorNamed and removeTensor throw
// std::out_of_range when the name is absent; resizeTensor makes a tensor of
// count values with shape [count] (binding compares counts only).
BlobTensor& tensorNamed (BlobContents& contents, const std::string& name);
void removeTensor (BlobContents& contents, const std::string& name);
void resizeTensor (BlobContents& contents, const std::string& name, std::size_t count);

// Byte-level access to a written blob, for damaging it.
std::uint32_t getU32 (const std::vector<std::uint8_t>& blob, std::size_t offset);
void setU32 (std::vector<std::uint8_t>& blob, std::size_t offset, std::uint32_t value);
std::size_t presetLengthOffset();                                      // P
std::size_t tensorCountOffset (const std::vector<std::uint8_t>& blob); // N
std::size_t scrambleSeedOffset (const std::vector<std::uint8_t>& blob);

// Where the fields of one record lie in a well-formed blob (offsets from the start).
struct RecordLayout
{
    std::string name;
    std::size_t start = 0; // nameLength L
    std::size_t rank = 0;  // rank R
    std::size_t count = 0; // element count E
    std::size_t data = 0;  // first data word
    std::size_t end = 0;   // one past the last data word
};
// Walks the records of a blob that parses; throws std::runtime_error otherwise.
std::vector<RecordLayout> recordLayouts (const std::vector<std::uint8_t>& blob);

} // namespace tsr::test
