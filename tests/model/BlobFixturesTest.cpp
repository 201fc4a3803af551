// Checks of the test blobs themselves: the binding tests and the fuzz corpus rely
// on their names and element counts being exactly the network's.

#include "support/BlobFixtures.h"

#include "model/TensorStore.h"

#include <gtest/gtest.h>

#include <set>

namespace tsr
{
namespace
{

// Adds up the element counts of every tensor, so an empty list gives 0; the count is taken from
// the data vectors and not from the shapes.
std::size_t floatCount (const std::vector<BlobTensor>& tensors)
{
    std::size_t n = 0;
    for (const BlobTensor& t : tensors)
        n += t.data.size();
    return n;
}

TEST (BlobFixtures, DefaultNetworkBlobHasTheShippedLayout)
{
    // The shipped blob: 98 tensors, 590,562 floats, 2,366,301 bytes with preset
    // "df256_h112". Names and ranks enter the byte count, so a misspelt or missing
    // name shows here as well.
    const BlobContents c = test::architectureBlob();
    EXPECT_EQ (c.tensors.size(), 98u);
    EXPECT_EQ (floatCount (c.tensors), 590562u);
    EXPECT_EQ (writeBlob (c).size(), 2366301u);
    // The header constants are compared as one array, so a value that moves to another slot fails
    // as well as a changed value.
    EXPECT_EQ (c.headerConstants, (std::array<std::uint32_t, 10> { 256, 5, 64, 112, 16, 2, 80, 64, 96, 481 }));

    // insert(...).second is false for a repeated name, so every duplicate is reported by name
    // before the count checks below rely on names being unique.
    std::set<std::string> names;
    for (const BlobTensor& t : c.tensors)
        EXPECT_TRUE (names.insert (t.name).second) << "duplicate " << t.name;
    // count on a set is 0 or 1, so each listed name must be present exactly once.
    for (const char* name : { "meta.cfg_floats",
                              "film.heads.2.bias",
                              "core.1.inter.gru.bias_hh_l0",
                              "dec.2.conv.act.weight",
                              "df_act.weight",
                              "smoother.lin.bias" })
        EXPECT_EQ (names.count (name), 1u) << name;
}

TEST (BlobFixtures, SizesFollowTheBlobDefinedConstants)
{
    test::ArchitectureOptions o;
    o.coreHidden = 128;
    o.coreBlocks = 3;
    o.smootherHidden = 32;
    o.dfHidden = 48;
    o.cfgFloatCount = 12;
    // The second argument is the weight seed that architectureTensors is given again below; the
    // third is the scramble seed, here 0.
    BlobContents c = test::architectureBlob (o, 3, 0);
    // The default blob has 2 core blocks (header slot 5 is 2 in the shipped layout), so the one
    // extra block adds 22 tensors.
    EXPECT_EQ (c.tensors.size(), 98u + 22u);
    EXPECT_EQ (c.headerConstants[3], 128u);
    EXPECT_EQ (c.headerConstants[5], 3u);
    EXPECT_EQ (c.headerConstants[7], 32u);
    EXPECT_EQ (c.headerConstants[8], 48u);

    // Each expected count is a product of a chosen option (128, 32, 48 or 12) with a fixed width
    // such as 80 or 160, so each entry checks that one option reaches that tensor; the GRU weights
    // hold 3 gate blocks of rows.
    const std::map<std::string, std::size_t> counts = {
        { "meta.cfg_floats", 12 },
        { "film.heads.3.weight", 160 * 32 },
        { "core.2.intra_fwd.gru.weight_ih_l0", 3 * 128 * 80 },
        { "core.2.inter.gru.weight_hh_l0", 3 * 128 * 128 },
        { "core.0.intra_proj.weight", 80 * 2 * 128 },
        { "core.1.inter_proj.weight", 80 * 128 },
        { "df_h1.weight", 48 * 80 },
        { "df_h2.weight", 160 * 48 },
        { "smoother.gru.gru.weight_ih_l0", 3 * 32 * 128 },
        { "smoother.gru.gru.weight_hh_l0", 3 * 32 * 32 },
        { "smoother.lin.weight", 64 * 32 },
    };
    // tensorNamed throws std::out_of_range for a missing name, so a missing tensor also fails the
    // test.
    for (const auto& [name, n] : counts)
        EXPECT_EQ (test::tensorNamed (c, name).data.size(), n) << name;

    // Same seed, same weights; the settings carry their documented values.
    EXPECT_EQ (test::architectureTensors (o, 3)[5].data, c.tensors[5].data);
    EXPECT_NE (test::architectureTensors (o, 4)[5].data, c.tensors[5].data);
    const auto& cfg = test::tensorNamed (c, "meta.cfg_floats").data;
    // Compared exactly: the value must be stored as this float literal, not computed.
    EXPECT_EQ (cfg[9], 0.99f);

    // The container may choose hidden sizes down to zero: those tensors are empty.
    o.coreHidden = o.smootherHidden = o.dfHidden = 0;
    c = test::architectureBlob (o);
    EXPECT_TRUE (test::tensorNamed (c, "core.1.inter.gru.weight_hh_l0").data.empty());
    EXPECT_TRUE (test::tensorNamed (c, "smoother.lin.weight").data.empty());
    // This bias keeps 160 values because its length does not depend on dfHidden, unlike
    // df_h2.weight with 160 * 48.
    EXPECT_EQ (test::tensorNamed (c, "df_h2.bias").data.size(), 160u);
    const auto blob = writeBlob (c);
    TensorStore store;
    // A null error pointer asks for no message; the parser must accept tensors with no data.
    EXPECT_TRUE (store.parseBlob (blob.data(), blob.size(), nullptr));
}

TEST (BlobFixtures, EditsAndRecordWalkAgreeWithTheParser)
{
    BlobContents c = test::architectureBlob();
    test::removeTensor (c, "dec.2.conv.act.weight");
    // The shrunk bias no longer matches its network size, which the parser does not check.
    test::resizeTensor (c, "core.0.inter.gru.bias_ih_l0", 5);
    EXPECT_THROW (test::tensorNamed (c, "dec.2.conv.act.weight"), std::out_of_range);
    // Removing an unknown name throws instead of doing nothing.
    EXPECT_THROW (test::removeTensor (c, "no.such.tensor"), std::out_of_range);
    const std::vector<std::uint8_t> blob = writeBlob (c);

    TensorStore store;
    ASSERT_TRUE (store.parseBlob (blob.data(), blob.size(), nullptr));
    // 98 records less the one removed.
    EXPECT_EQ (store.tensors.size(), 97u);
    EXPECT_EQ (store.find ("core.0.inter.gru.bias_ih_l0").data.size(), 5u);

    // recordLayouts walks the bytes on its own, so its record count and the parser's must agree.
    const auto records = test::recordLayouts (blob);
    ASSERT_EQ (records.size(), 97u);
    EXPECT_EQ (records.front().name, "meta.cfg_floats");
    // The last record ends exactly at the end of the blob, so the writer appends nothing after the
    // records.
    EXPECT_EQ (records.back().end, blob.size());
    EXPECT_EQ (test::getU32 (blob, test::tensorCountOffset (blob)), 97u);
    EXPECT_EQ (test::getU32 (blob, test::scrambleSeedOffset (blob)), c.scrambleSeed);
}

} // namespace
} // namespace tsr
