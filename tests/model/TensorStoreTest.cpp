/*
 * Tests TensorStore::parseBlob and its lookups. Blobs are made by writeBlob from fixture contents
 * and then patched or cut at offsets taken from recordLayouts, so each damage lands at a known
 * field; every damaged blob must fail with its own message, with and without an error string.
 * Further tests read the stored test vector and network blobs back to the written values, and
 * check duplicate names, boundary sizes, a failed parse after a good one, and lookups of missing
 * or missized tensors.
 */
#include "model/TensorStore.h"

#include "model/BlobWriter.h"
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
using test::getU32;
using test::recordLayouts;
using test::setU32;

Bytes readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

// AsGiven keeps the record indices 0, 1, 2 listed below.
Bytes tinyBlob (std::uint32_t seed = 0)
{
    BlobContents c = test::tinyScrambledContents();
    c.scrambleSeed = seed;
    return writeBlob (c, RecordOrder::AsGiven);
}

std::uint32_t floatBits (float f)
{
    std::uint32_t w;
    std::memcpy (&w, &f, 4);
    return w;
}

// Records of tinyBlob(): 0 "meta.cfg_floats" [4], 1 "a.weight" [2,3], 2 "b" rank 0.
struct FailureCase
{
    const char* what;
    std::function<Bytes()> make;
    // Compared as the exact text parseBlob writes.
    std::string message;
};

TEST (TensorStore, DamagedBlobsFailWithTheirMessage)
{
    const Bytes base = tinyBlob();
    const auto rec = recordLayouts (base);
    // Copies the good blob and overwrites one 32-bit word at offset.
    auto patched = [&] (std::size_t offset, std::uint32_t value)
    {
        Bytes b = base;
        setU32 (b, offset, value);
        return b;
    };
    // Keeps only the first length bytes.
    auto cut = [&] (std::size_t length) { return Bytes (base.begin(), base.begin() + length); };

    const std::vector<FailureCase> cases = {
        { "63 bytes", [&] { return Bytes (63, 0); }, "Blob zu klein" },
        { "other magic",
          [&]
          {
              Bytes b = base;
              // Changes the fourth magic byte; the message shows all four magic bytes as read.
              b[3] = 'X';
              return b;
          },
          "falsches Magic: TSNX" },
        { "version 2", [&] { return patched (4, 2); }, "unbekannte Version" },
        { "version 0", [&] { return patched (4, 0); }, "unbekannte Version" },
        { "preset length 257, buffer large",
          [&]
          {
              BlobContents c = test::tinyScrambledContents();
              // A 256-byte preset is valid and the buffer is long enough, so only the 257 limit
              // can fail.
              c.presetName.assign (256, 'p');
              Bytes b = writeBlob (c);
              setU32 (b, test::presetLengthOffset(), 257);
              return b;
          },
          "Header defekt (Preset-Laenge)" },
        { "preset runs into the header tail",
          [&]
          {
              Bytes b = cut (64);
              // The "1234" preset fills exactly 64 bytes, so a length of 5 runs into the header
              // tail.
              setU32 (b, test::presetLengthOffset(), 5);
              return b;
          },
          "Header defekt (Preset-Laenge)" },
        { "4097 tensors",
          [&] { return patched (test::tensorCountOffset (base), 4097); },
          "Header defekt (Tensor-Zahl)" },
        { "one record more announced than stored",
          [&] { return patched (test::tensorCountOffset (base), 4); },
          "Datei abgeschnitten" },
        { "cut exactly after the second record", [&] { return cut (rec[1].end); }, "Datei abgeschnitten" },
        { "3 stray bytes where a record starts", [&] { return cut (rec[1].end + 3); }, "Datei abgeschnitten" },
        { "name length 513", [&] { return patched (rec[1].start, 513); }, "Tensor-Header defekt (Name)" },
        { "name runs past the end", [&] { return cut (rec[1].start + 6); }, "Tensor-Header defekt (Name)" },
        { "no rank word after the name", [&] { return cut (rec[1].rank + 3); }, "Tensor-Header defekt (Name)" },
        { "rank 9", [&] { return patched (rec[1].rank, 9); }, "Tensor-Header defekt (Shape): a.weight" },
        { "dims cut short", [&] { return cut (rec[1].rank + 8); }, "Tensor-Header defekt (Shape): a.weight" },
        { "no count word after the dims",
          [&] { return cut (rec[1].count); },
          "Tensor-Header defekt (Shape): a.weight" },
        { "dims 2x3 with count 5",
          [&] { return patched (rec[1].count, 5); },
          "Tensor-Daten defekt/abgeschnitten: a.weight" },
        { "rank 0 with count 0", [&] { return patched (rec[2].count, 0); }, "Tensor-Daten defekt/abgeschnitten: b" },
        { "cut inside the last record's data",
          [&] { return cut (base.size() - 1); },
          "Tensor-Daten defekt/abgeschnitten: b" },
        { "consistent dims and count, far more data than stored",
          [&]
          {
              // The first dim and the count agree at 2^30 floats, far more than the bytes that
              // follow.
              Bytes b = patched (rec[0].rank + 4, 0x40000000u);
              setU32 (b, rec[0].count, 0x40000000u);
              return b;
          },
          "Tensor-Daten defekt/abgeschnitten: meta.cfg_floats" },
        { "dims whose 64-bit product wraps to the count",
          [&]
          {
              // 65536^4 = 2^64: a product kept in 64 bits would wrap to 0 and match.
              BlobContents c = test::tinyScrambledContents();
              // Written with dims 1x1x1x1 and one value so the writer accepts it, then patched.
              c.tensors = { { "wrap", { 1, 1, 1, 1 }, { 0.0f } } };
              Bytes b = writeBlob (c);
              const auto r = recordLayouts (b)[0];
              for (std::size_t k = 0; k < 4; ++k)
                  setU32 (b, r.rank + 4 + 4 * k, 65536);
              // A count of 0 equals the wrapped product.
              setU32 (b, r.count, 0);
              // Truncated at the data start, as a count of 0 stores no data.
              b.resize (r.data);
              return b;
          },
          "Tensor-Daten defekt/abgeschnitten: wrap" },
    };

    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Bytes blob = c.make();
        TensorStore store;
        std::string error;
        // Fails with the message, then once more with a null pointer that must not be written.
        EXPECT_FALSE (store.parseBlob (blob.data(), blob.size(), &error));
        EXPECT_EQ (error, c.message);
        EXPECT_FALSE (store.parseBlob (blob.data(), blob.size(), nullptr)); // no error string wanted
    }

    TensorStore store;
    std::string error;
    // Null data with a nonzero size also reports a blob too small.
    EXPECT_FALSE (store.parseBlob (nullptr, 1000, &error));
    EXPECT_EQ (error, "Blob zu klein");
}

TEST (TensorStore, ReadsTheSharedTestVector)
{
    const Bytes file = readFile (std::string (TSR_TEST_DATA_DIR) + "/" + test::kTinyScrambledFile);
    ASSERT_EQ (file.size(), 180u);

    // The stored words are the values XORed with the generator stream; these
    // stream values are computed independently of this code base, so a change of
    // M, K or D (or of the record step over t) shows here.
    const auto rec = recordLayouts (file);
    EXPECT_EQ (getU32 (file, rec[0].data), floatBits (1.0f) ^ 0xEC945AC8u);
    EXPECT_EQ (getU32 (file, rec[1].data), floatBits (0.0f) ^ 0x6BCEDB43u);
    EXPECT_EQ (getU32 (file, rec[2].data), floatBits (-1.25f) ^ 0x41088F12u);

    TensorStore store;
    // A successful parse leaves the error string untouched.
    std::string error = "untouched";
    ASSERT_TRUE (store.parseBlob (file.data(), file.size(), &error));
    EXPECT_EQ (error, "untouched");
    EXPECT_EQ (store.magic, "TSNW");
    EXPECT_EQ (store.presetName, "tiny");
    EXPECT_EQ (store.headerConstants, (std::array<std::int32_t, 10> { 256, 5, 64, 112, 16, 2, 80, 64, 96, 481 }));
    ASSERT_EQ (store.tensors.size(), 3u);
    EXPECT_EQ (store.find ("meta.cfg_floats").data, (std::vector<float> { 1, 2, 3, 4 }));
    EXPECT_EQ (store.find ("meta.cfg_floats").shape, (std::vector<std::int32_t> { 4 }));
    EXPECT_EQ (store.find ("a.weight").data, (std::vector<float> { 0, 0.5f, 1, 1.5f, 2, 2.5f }));
    EXPECT_EQ (store.find ("a.weight").shape, (std::vector<std::int32_t> { 2, 3 }));
    EXPECT_EQ (store.find ("b").data, (std::vector<float> { -1.25f }));
    // The rank-0 record has an empty shape and exactly one value.
    EXPECT_TRUE (store.find ("b").shape.empty());
}

TEST (TensorStore, ScrambledAndPlainBlobsOfTheNetworkParseToTheWrittenValues)
{
    // Default options, weight seed 7, nonzero scramble seed.
    const BlobContents scrambled = test::architectureBlob ({}, 7, 0xC0FFEE11u);
    BlobContents plain = scrambled;
    plain.scrambleSeed = 0;
    const Bytes scrambledBytes = writeBlob (scrambled);
    const Bytes plainBytes = writeBlob (plain);
    // Scrambling changes the data words, not the size.
    ASSERT_EQ (scrambledBytes.size(), plainBytes.size());

    // Plain data is stored as the float words themselves; scrambled data is not.
    const auto rec = recordLayouts (plainBytes);
    const BlobTensor& fb = test::tensorNamed (plain, "erb_fe.fb_t");
    // The record is looked up by name because the canonical order moves it.
    const auto fbRecord = std::find_if (rec.begin(), rec.end(), [] (auto& r) { return r.name == "erb_fe.fb_t"; });
    EXPECT_EQ (getU32 (plainBytes, fbRecord->data), floatBits (fb.data[0]));
    EXPECT_NE (getU32 (scrambledBytes, fbRecord->data), floatBits (fb.data[0]));

    for (const Bytes* bytes : { &scrambledBytes, &plainBytes })
    {
        TensorStore store;
        ASSERT_TRUE (store.parseBlob (bytes->data(), bytes->size(), nullptr));
        ASSERT_EQ (store.tensors.size(), 98u);
        // All 98 tensors must come back with exact data and shape, from both blobs.
        for (const BlobTensor& t : scrambled.tensors)
        {
            SCOPED_TRACE (t.name);
            const Tensor& parsed = store.find (t.name);
            EXPECT_EQ (parsed.data, t.data);
            EXPECT_EQ (parsed.shape, std::vector<std::int32_t> (t.shape.begin(), t.shape.end()));
        }
    }
}

TEST (TensorStore, FirstRecordOfANameWinsAndLaterStreamsStillLineUp)
{
    // The dropped duplicate in the middle still moves the stream of the record after it.
    BlobContents c = test::tinyScrambledContents();
    c.tensors = { { "x", { 2 }, { 1.0f, 2.0f } },
                  { "x", { 3 }, { 7.0f, 8.0f, 9.0f } },
                  { "y", { 2 }, { 5.0f, 6.0f } } };
    const Bytes blob = writeBlob (c, RecordOrder::AsGiven);

    TensorStore store;
    ASSERT_TRUE (store.parseBlob (blob.data(), blob.size(), nullptr));
    // Three records, two names.
    ASSERT_EQ (store.tensors.size(), 2u);
    EXPECT_EQ (store.find ("x").data, (std::vector<float> { 1.0f, 2.0f }));
    EXPECT_EQ (store.find ("x").shape, (std::vector<std::int32_t> { 2 }));
    EXPECT_EQ (store.find ("y").data, (std::vector<float> { 5.0f, 6.0f }));
}

TEST (TensorStore, AcceptsTheBoundaryCases)
{
    TensorStore store;
    std::string error;

    // No tensors: an empty store, and the binding's first lookup fails.
    BlobContents none = test::tinyScrambledContents();
    none.tensors.clear();
    Bytes blob = writeBlob (none);
    ASSERT_TRUE (store.parseBlob (blob.data(), blob.size(), &error)) << error;
    EXPECT_TRUE (store.tensors.empty());
    // find throws std::runtime_error for a missing name; the message is checked here.
    try
    {
        store.find ("meta.cfg_floats");
        ADD_FAILURE() << "find on an empty store did not throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Tensor fehlt im Blob: meta.cfg_floats");
    }

    // Longest preset name and tensor name, highest rank, a zero extent, trailing
    // bytes after the last record, and the "TSNT" magic.
    BlobContents limits = test::tinyScrambledContents();
    limits.magic = "TSNT";
    limits.presetName.assign (256, 'p');
    // Rank 8 with extents multiplying to 4 matches the 4 values; {3, 0} has a zero extent and no
    // data.
    limits.tensors = { { std::string (512, 'n'), { 1, 2, 1, 1, 1, 1, 1, 2 }, { 1, 2, 3, 4 } },
                       { "nothing", { 3, 0 }, {} } };
    blob = writeBlob (limits);
    // Trailing bytes after the last record are ignored.
    blob.insert (blob.end(), { 0xDE, 0xAD, 0xBE, 0xEF, 0x01 });
    ASSERT_TRUE (store.parseBlob (blob.data(), blob.size(), &error)) << error;
    EXPECT_EQ (store.magic, "TSNT");
    EXPECT_EQ (store.presetName.size(), 256u);
    EXPECT_EQ (store.find (std::string (512, 'n')).data, (std::vector<float> { 1, 2, 3, 4 }));
    EXPECT_EQ (store.find ("nothing").shape, (std::vector<std::int32_t> { 3, 0 }));
    EXPECT_TRUE (store.find ("nothing").data.empty());

    // Exactly 64 bytes is enough.
    BlobContents small = test::tinyScrambledContents();
    small.presetName = "1234";
    small.tensors.clear();
    blob = writeBlob (small);
    // A 4-byte preset and no tensors give exactly the 64-byte minimum.
    ASSERT_EQ (blob.size(), 64u);
    EXPECT_TRUE (store.parseBlob (blob.data(), blob.size(), &error)) << error;
}

TEST (TensorStore, AFailedParseDropsThePreviousContents)
{
    const Bytes good = tinyBlob (0x1234ABCDu);
    TensorStore store;
    ASSERT_TRUE (store.parseBlob (good.data(), good.size(), nullptr));

    const Bytes cutInLastRecord (good.begin(), good.end() - 1);
    EXPECT_FALSE (store.parseBlob (cutInLastRecord.data(), cutInLastRecord.size(), nullptr));
    // A failure inside the third record keeps the two records parsed before it.
    EXPECT_EQ (store.tensors.size(), 2u); // the records before the damage

    // Failing on the size check drops tensors, preset and magic together.
    EXPECT_FALSE (store.parseBlob (good.data(), 10, nullptr));
    EXPECT_TRUE (store.tensors.empty());
    EXPECT_TRUE (store.presetName.empty());
    EXPECT_TRUE (store.magic.empty());
}

TEST (TensorStore, LookupsReportMissingAndMissizedTensorsByName)
{
    const Bytes blob = tinyBlob (0x1234ABCDu);
    TensorStore store;
    ASSERT_TRUE (store.parseBlob (blob.data(), blob.size(), nullptr));
    const TensorStore& constStore = store;

    // Counts are compared, shapes are not: [2, 3] serves a request for 6 values.
    const float* w = constStore.dataWithCount ("a.weight", 6);
    // dataWithCount returns a pointer into the stored data, not a copy.
    EXPECT_EQ (w, store.find ("a.weight").data.data());
    EXPECT_EQ (w[5], 2.5f);

    // Returns the exception text, or "no exception" when the lookup succeeds.
    auto messageOf = [] (const std::function<void()>& lookup) -> std::string
    {
        try
        {
            lookup();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ (messageOf ([&] { store.find ("a.bias"); }), "Tensor fehlt im Blob: a.bias");
    // Lookups are case-sensitive.
    EXPECT_EQ (messageOf ([&] { constStore.find ("A.weight"); }), "Tensor fehlt im Blob: A.weight");
    EXPECT_EQ (messageOf ([&] { constStore.dataWithCount ("a.weight", 5); }), "Tensor-Groesse falsch: a.weight");
    // An existing name with the wrong count reports the size, not a missing tensor: b holds 1
    // value, 0 are asked for.
    EXPECT_EQ (messageOf ([&] { constStore.dataWithCount ("b", 0); }), "Tensor-Groesse falsch: b");
    EXPECT_EQ (messageOf ([&] { constStore.dataWithCount ("c", 1); }), "Tensor fehlt im Blob: c");
}

} // namespace
} // namespace tsr
