/*
 * Tests writeBlob on three points: byte-exact output against the stored test-vector file, the
 * order in which records are written, and refusal of contents the parser would reject. Each test
 * builds a BlobContents, writes it and either compares bytes or walks the written records with the
 * fixture's recordLayouts. The default order puts "meta.cfg_floats" first and sorts the rest by
 * name bytes; RecordOrder::AsGiven keeps the order of the tensors vector.
 */
#include "model/BlobWriter.h"

#include "model/TensorStore.h"
#include "support/BlobFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace tsr
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

TEST (BlobWriter, WritesTheSharedTestVectorByteForByte)
{
    // TSR_TEST_DATA_DIR comes from the build; binary mode keeps the bytes as stored.
    std::ifstream in (std::string (TSR_TEST_DATA_DIR) + "/" + test::kTinyScrambledFile, std::ios::binary);
    const Bytes file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // An unopenable file reads as empty, which would otherwise only show as a byte mismatch below.
    ASSERT_FALSE (file.empty());
    // The test vector was written in the given order, so AsGiven is needed for a byte-exact match.
    EXPECT_EQ (writeBlob (test::tinyScrambledContents(), RecordOrder::AsGiven), file);
}

TEST (BlobWriter, CanonicalOrderPutsTheSettingsFirstThenSortsNamesByBytes)
{
    BlobContents c;
    c.presetName = "order";
    // Each tensor's only value is its insertion index, so the expected lists show where each
    // record came from; "a" appears twice as values 5 and 6.
    for (const char* name : { "z", "meta.cfg_floats", "a.weight", "\xC3\xA9t\xC3\xA9", "B", "a", "a" })
        c.tensors.push_back ({ name, {}, { static_cast<float> (c.tensors.size()) } });

    // Reads each record's first data word back as a float; with scrambleSeed left at its default
    // these equal the written indices.
    auto namesAndFirstValues = [] (const Bytes& blob)
    {
        std::vector<std::pair<std::string, float>> out;
        for (const auto& r : test::recordLayouts (blob))
        {
            float v;
            const std::uint32_t w = test::getU32 (blob, r.data);
            std::memcpy (&v, &w, 4);
            out.emplace_back (r.name, v);
        }
        return out;
    };
    using Order = std::vector<std::pair<std::string, float>>;
    // Duplicates keep their relative order, so the reader still sees the first one first.
    EXPECT_EQ (namesAndFirstValues (writeBlob (c)),
               (Order { { "meta.cfg_floats", 1 },
                        { "B", 4 },
                        { "a", 5 },
                        { "a", 6 },
                        { "a.weight", 2 },
                        { "z", 0 },
                        { "\xC3\xA9t\xC3\xA9", 3 } }));
    // AsGiven writes the records in insertion order, duplicates included.
    EXPECT_EQ (namesAndFirstValues (writeBlob (c, RecordOrder::AsGiven)),
               (Order { { "z", 0 },
                        { "meta.cfg_floats", 1 },
                        { "a.weight", 2 },
                        { "\xC3\xA9t\xC3\xA9", 3 },
                        { "B", 4 },
                        { "a", 5 },
                        { "a", 6 } }));
}

TEST (BlobWriter, RefusesContentsTheReaderWouldReject)
{
    struct Case
    {
        const char* what;
        std::function<void (BlobContents&)> damage;
    };
    // Each case damages one field of otherwise valid contents; the limits exceeded are one past
    // those the parser accepts: 256-byte preset, 512-byte name, rank 8, 4096 tensors.
    const std::vector<Case> cases = {
        { "three-byte magic", [] (BlobContents& c) { c.magic = "TSN"; } },
        { "preset name of 257 bytes", [] (BlobContents& c) { c.presetName.assign (257, 'p'); } },
        { "tensor name of 513 bytes", [] (BlobContents& c) { c.tensors[0].name.assign (513, 'n'); } },
        { "rank 9",
          [] (BlobContents& c) {
              // Replaces the whole third tensor, so the tiny contents must hold at least three
              // tensors.
              c.tensors[2] = { "b", { 1, 1, 1, 1, 1, 1, 1, 1, 1 }, { 1.0f } };
          } },
        { "data shorter than the shape", [] (BlobContents& c) { c.tensors[1].data.pop_back(); } },
        { "scalar without its value", [] (BlobContents& c) { c.tensors[2].data.clear(); } },
        { "dims whose 64-bit product wraps to 0",
          [] (BlobContents& c) {
              // 0x10000^4 is 2^64, which wraps to 0 in 64 bits and would match the empty data; the
              // writer must still refuse it.
              c.tensors[1] = { "w", { 0x10000, 0x10000, 0x10000, 0x10000 }, {} };
          } },
        { "4097 tensors", [] (BlobContents& c) { c.tensors.resize (4097, c.tensors[2]); } },
        { "shorter than 64 bytes",
          [] (BlobContents& c)
          {
              // With no preset and no tensors the blob is 60 bytes: the 64 bytes of the "1234"
              // preset case less its 4 name bytes.
              c.presetName.clear();
              c.tensors.clear();
          } },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE (k.what);
        // A fresh copy for each case, so the damages never add up.
        BlobContents c = test::tinyScrambledContents();
        k.damage (c);
        // Only std::invalid_argument counts; any other exception or none fails the case.
        EXPECT_THROW (writeBlob (c), std::invalid_argument);
    }
}

} // namespace
} // namespace tsr
