/*
 * Parses a TSNW or TSNT byte blob into a TensorStore and answers name lookups on it. parseBlob
 * walks the blob once with a cursor c: header, preset name, header constants, scramble seed,
 * tensor count, then one record per tensor (name, rank, dims, count, data). Each length is checked
 * against the bytes left before it is read. dimProduct checks a record's shape against its count,
 * and decodeData turns its words into floats using the seed and a per-record value t.
 */
#include "model/TensorStore.h"

#include "model/TsnwFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tsr
{

namespace
{

// Builds a little-endian value byte by byte, so it works at any alignment and on any host byte
// order.
std::uint32_t readU32 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

// Product of the dims as far as it matters for comparing with a 32-bit count:
// exact up to 2^32, and clamped to 2^32 above that (so it can never equal a
// stored count, however large the dims are). A zero dim makes it 0.
std::uint64_t dimProduct (const std::uint8_t* dims, std::uint32_t rank, std::vector<std::int32_t>& shape)
{
    constexpr std::uint64_t aboveAnyCount = std::uint64_t { 1 } << 32;
    // Starting at 1 makes a rank-0 record a scalar whose count must be 1; dims 3, 64, 80 give
    // 15360.
    std::uint64_t product = 1;
    shape.resize (rank);
    for (std::uint32_t k = 0; k < rank; ++k)
    {
        const std::uint32_t d = readU32 (dims + 4 * k);
        shape[k] = static_cast<std::int32_t> (d);
        product = std::min (product * d, aboveAnyCount); // product <= 2^32 before: no overflow
    }
    return product;
}

void decodeData (const std::uint8_t* src,
                 std::uint32_t count,
                 std::uint32_t seed,
                 std::uint32_t t,
                 std::vector<float>& out)
{
    // scrambleWords works in place on this copy, since the source bytes are read-only; the words
    // are then copied bit for bit into the floats.
    std::vector<std::uint32_t> words (count);
    for (std::uint32_t j = 0; j < count; ++j)
        words[j] = readU32 (src + 4 * static_cast<std::size_t> (j));
    tsnw::scrambleWords (words.data(), words.size(), seed, t);
    out.resize (count);
    if (count > 0)
        std::memcpy (out.data(), words.data(), sizeof (float) * count);
}

} // namespace

bool TensorStore::parseBlob (const void* data, std::size_t size, std::string* error)
{
    // Everything is cleared first so nothing from an earlier parse survives; tensors accepted
    // before a later record fails stay in the map.
    tensors.clear();
    presetName.clear();
    magic.clear();
    headerConstants.fill (0);

    auto fail = [error] (std::string message)
    {
        if (error != nullptr)
            *error = std::move (message);
        return false;
    };

    if (data == nullptr || size < tsnw::kMinBlobSize)
        return fail ("Blob zu klein");

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // magic is stored before it is checked, so the failure message and later checks see what was
    // read.
    magic.assign (reinterpret_cast<const char*> (bytes), 4);
    if (std::memcmp (bytes, tsnw::kWeightsMagic, 4) != 0 && std::memcmp (bytes, tsnw::kTestMagic, 4) != 0)
        return fail ("falsches Magic: " + magic);

    if (readU32 (bytes + 4) != tsnw::kVersion)
        return fail ("unbekannte Version");

    const std::uint32_t presetLength = readU32 (bytes + tsnw::kPresetLengthOffset);
    // Bounding presetLength first keeps presetLength + kHeaderTailSize from wrapping; the name and
    // kHeaderTailSize more bytes must fit before the constants, seed and count are read.
    if (presetLength > tsnw::kMaxPresetNameLength
        || size - tsnw::kPresetNameOffset < presetLength + tsnw::kHeaderTailSize)
        return fail ("Header defekt (Preset-Laenge)");

    std::size_t c = tsnw::kPresetNameOffset;
    presetName.assign (reinterpret_cast<const char*> (bytes + c), presetLength);
    c += presetLength;
    for (std::size_t k = 0; k < tsnw::kHeaderConstantCount; ++k, c += 4)
        headerConstants[k] = static_cast<std::int32_t> (readU32 (bytes + c));
    const std::uint32_t scrambleSeed = readU32 (bytes + c);
    const std::uint32_t tensorCount = readU32 (bytes + c + 4);
    c += 8;
    if (tensorCount > tsnw::kMaxTensorCount)
        return fail ("Header defekt (Tensor-Zahl)");

    std::uint32_t t = 0; // D times the record position, also over dropped duplicates
    std::vector<std::int32_t> shape;
    for (std::uint32_t i = 0; i < tensorCount; ++i)
    {
        // From here on c never exceeds size, so size - c cannot wrap.
        if (size - c < 4)
            return fail ("Datei abgeschnitten");

        const std::uint32_t nameLength = readU32 (bytes + c);
        if (nameLength > tsnw::kMaxNameLength || size - c - 4 < std::size_t { nameLength } + 4)
            return fail ("Tensor-Header defekt (Name)");
        c += 4;
        std::string name (reinterpret_cast<const char*> (bytes + c), nameLength);
        c += nameLength;

        const std::uint32_t rank = readU32 (bytes + c);
        c += 4;
        // The dims and the count word after them must fit.
        if (rank > tsnw::kMaxRank || size - c < 4 * std::size_t { rank } + 4)
            return fail ("Tensor-Header defekt (Shape): " + name);
        const std::uint64_t product = dimProduct (bytes + c, rank, shape);
        c += 4 * std::size_t { rank };

        const std::uint32_t count = readU32 (bytes + c);
        c += 4;
        const std::uint64_t dataBytes = 4 * std::uint64_t { count };
        // dataBytes is 64-bit, so a count near 2^32 cannot wrap it.
        if (product != count || size - c < dataBytes)
            return fail ("Tensor-Daten defekt/abgeschnitten: " + name);

        if (tensors.find (name) == tensors.end())
        { // the first record of a name wins
            Tensor tensor;
            tensor.shape = shape;
            decodeData (bytes + c, count, scrambleSeed, t, tensor.data);
            tensors.emplace (std::move (name), std::move (tensor));
        }
        c += static_cast<std::size_t> (dataBytes);
        t += tsnw::kRecordStep;
    }
    return true;
}

Tensor& TensorStore::find (const std::string& name)
{
    auto it = tensors.find (name);
    if (it == tensors.end())
        throw std::runtime_error ("Tensor fehlt im Blob: " + name);
    return it->second;
}

// The const lookup reuses the non-const one, which only reads the map.
const Tensor& TensorStore::find (const std::string& name) const { return const_cast<TensorStore*> (this)->find (name); }

const float* TensorStore::dataWithCount (const std::string& name, std::size_t n) const
{
    const Tensor& tensor = find (name);
    if (tensor.data.size() != n)
        throw std::runtime_error ("Tensor-Groesse falsch: " + name);
    return tensor.data.data();
}

} // namespace tsr
