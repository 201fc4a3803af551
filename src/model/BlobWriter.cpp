/*
 * Turns BlobContents into a byte vector. It validates the input, puts the records in canonical
 * order if asked, then writes the header: magic, version, preset name length and bytes, header
 * constants, seed and record count. Each record follows with its name, rank, dimensions, value
 * count and scrambled value words, every integer as four bytes. Bad input, or a result shorter
 * than the minimum size, throws std::invalid_argument.
 */
#include "model/BlobWriter.h"

#include "model/TsnwFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tsr
{

namespace
{

const std::string kCfgName = "meta.cfg_floats";

void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Writes the lowest byte first, so 0x01020304 becomes 04 03 02 01.
    for (int k = 0; k < 4; ++k)
        out.push_back (static_cast<std::uint8_t> (v >> (8 * k)));
}

void putBytes (std::vector<std::uint8_t>& out, const std::string& s) { out.insert (out.end(), s.begin(), s.end()); }

void validate (const BlobContents& contents)
{
    if (contents.magic.size() != 4)
        throw std::invalid_argument ("magic must be 4 bytes");
    if (contents.presetName.size() > tsnw::kMaxPresetNameLength)
        throw std::invalid_argument ("preset name longer than 256 bytes");
    if (contents.tensors.size() > tsnw::kMaxTensorCount)
        throw std::invalid_argument ("more than 4096 tensors");
    for (const BlobTensor& t : contents.tensors)
    {
        if (t.name.size() > tsnw::kMaxNameLength)
            throw std::invalid_argument ("tensor name longer than 512 bytes: " + t.name);
        if (t.shape.size() > tsnw::kMaxRank)
            throw std::invalid_argument ("rank above 8: " + t.name);
        std::uint64_t product = 1;
        for (std::uint32_t d : t.shape)
            product = std::min<std::uint64_t> (product * d, std::uint64_t { 1 } << 32);
        if (product != t.data.size())
            throw std::invalid_argument ("data size differs from the shape: " + t.name);
    }
}

} // namespace

bool canonicalRecordLess (const std::string& a, const std::string& b)
{
    const bool aCfg = a == kCfgName;
    const bool bCfg = b == kCfgName;
    // The config record sorts before every other name, even "a". Two config names fall through to
    // a < b, which is false both ways, so they count as equal.
    if (aCfg != bCfg)
        return aCfg;
    return a < b; // std::string compares bytes as unsigned char
}

std::vector<std::uint8_t> writeBlob (const BlobContents& contents, RecordOrder order)
{
    validate (contents);

    std::vector<const BlobTensor*> records;
    records.reserve (contents.tensors.size());
    for (const BlobTensor& t : contents.tensors)
        records.push_back (&t);
    // stable_sort keeps tensors with the same name in their input order. Any other order writes
    // the tensors as given.
    if (order == RecordOrder::Canonical)
        std::stable_sort (records.begin(),
                          records.end(),
                          [] (const BlobTensor* a, const BlobTensor* b)
                          { return canonicalRecordLess (a->name, b->name); });

    std::vector<std::uint8_t> out;
    putBytes (out, contents.magic);
    putU32 (out, tsnw::kVersion);
    putU32 (out, static_cast<std::uint32_t> (contents.presetName.size()));
    putBytes (out, contents.presetName);
    for (std::uint32_t a : contents.headerConstants)
        putU32 (out, a);
    putU32 (out, contents.scrambleSeed);
    putU32 (out, static_cast<std::uint32_t> (records.size()));

    // t starts at 0 and rises by kRecordStep for each record, so each record's scrambling depends
    // on its place in the written order. Reordering records changes their bytes.
    std::uint32_t t = 0;
    std::vector<std::uint32_t> words;
    for (const BlobTensor* r : records)
    {
        putU32 (out, static_cast<std::uint32_t> (r->name.size()));
        putBytes (out, r->name);
        putU32 (out, static_cast<std::uint32_t> (r->shape.size()));
        for (std::uint32_t d : r->shape)
            putU32 (out, d);
        putU32 (out, static_cast<std::uint32_t> (r->data.size()));
        words.resize (r->data.size());
        // The value bytes are copied into the reused word buffer. The copy is skipped for an empty
        // tensor, whose data pointer may be null.
        if (! words.empty())
            std::memcpy (words.data(), r->data.data(), sizeof (float) * words.size());
        tsnw::scrambleWords (words.data(), words.size(), contents.scrambleSeed, t);
        for (std::uint32_t w : words)
            putU32 (out, w);
        t += tsnw::kRecordStep;
    }
    // The length is only known once everything is written, so the check comes last and the partly
    // built output is discarded.
    if (out.size() < tsnw::kMinBlobSize)
        throw std::invalid_argument ("blob shorter than 64 bytes (add a tensor or a longer preset name)");
    return out;
}

} // namespace tsr
