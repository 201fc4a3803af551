/*
 * Builds in-memory model blob contents for tests: a preset name, ten header constants, a scramble
 * seed and named float tensors. The architecture tensors get the shapes and names of the network
 * layout and are filled with weights from a seeded generator, so the same seeds always give the
 * same contents. Further helpers find, remove or resize a tensor to make malformed contents.
 * Others read and patch little-endian u32 fields in serialised bytes, finding the scramble seed,
 * the tensor count and each record's fields from the tsnw offsets.
 */
#include "support/BlobFixtures.h"

#include "model/TsnwFormat.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tsr::test
{

namespace
{

// Widths fixed in the build.
constexpr std::uint32_t kDfBins = 256, kDfOrder = 5, kErbBands = 64, kCoreWidth = 16, kCoreChannels = 80, kFreqs = 481;

// splitmix64: small, portable and the same on every standard library.
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed) {}
    float uniform (float lo, float hi)
    {
        // The state advances by a fixed step on every call, so a given seed always yields the same
        // sequence, whatever the standard library.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits are scaled to a unit value in [0, 1), which is then mapped onto lo..hi.
        const double unit = static_cast<double> (z >> 11) * (1.0 / 9007199254740992.0);
        return static_cast<float> (lo + (hi - lo) * unit);
    }

private:
    std::uint64_t state;
};

// Appends tensors in call order, so the order of calls in architectureTensors fixes the record
// order. A reference returned by add stays valid only until the next add, because push_back may
// reallocate the vector.
class TensorList
{
public:
    explicit TensorList (std::uint32_t seed) : rng (seed) {}

    // Weights in +-1/sqrt(fan-in), fan-in = count / outermost extent (at least 1,
    // so zero hidden sizes work too).
    void weight (const std::string& name, std::vector<std::uint32_t> shape)
    {
        BlobTensor& t = add (name, std::move (shape));
        // Example: shape {16, 1, 2, 3} has 96 values, so the fan-in is 96 / 16 = 6 and the bound
        // is about 0.408. A shape {out, 0} has no values, so the fan-in is clamped to 1.
        const std::size_t fanIn = t.shape[0] == 0 ? 1 : std::max<std::size_t> (1, t.data.size() / t.shape[0]);
        const float bound = 1.0f / std::sqrt (static_cast<float> (fanIn));
        for (float& v : t.data)
            v = rng.uniform (-bound, bound);
    }
    void bias (const std::string& name, std::uint32_t n) { random (name, n, -0.05f, 0.05f); }
    void constant (const std::string& name, std::uint32_t n, float value)
    {
        std::fill_n (add (name, { n }).data.begin(), n, value);
    }
    void random (const std::string& name, std::uint32_t n, float lo, float hi)
    {
        for (float& v : add (name, { n }).data)
            v = rng.uniform (lo, hi);
    }
    BlobTensor& add (const std::string& name, std::vector<std::uint32_t> shape)
    {
        // An empty shape gives a count of 1, which is a scalar like "b" in tinyScrambledContents.
        std::size_t count = 1;
        for (std::uint32_t d : shape)
            count *= d;
        tensors.push_back ({ name, std::move (shape), std::vector<float> (count, 0.0f) });
        return tensors.back();
    }

    // Convolution: weight [out][in/groups][kT][kF], bias, and optionally PReLU slopes.
    void conv (const std::string& prefix, const std::string& act, std::vector<std::uint32_t> shape)
    {
        // out is read before the shape is moved into weight.
        const std::uint32_t out = shape[0];
        weight (prefix + ".weight", std::move (shape));
        bias (prefix + ".bias", out);
        // One PReLU slope per output channel, all 0.25; an empty activation name adds no slopes,
        // as in the heads below.
        if (! act.empty())
            constant (act, out, 0.25f);
    }
    void linear (const std::string& prefix, std::uint32_t in, std::uint32_t out)
    {
        weight (prefix + ".weight", { out, in });
        bias (prefix + ".bias", out);
    }
    void gru (const std::string& prefix, std::uint32_t in, std::uint32_t hidden)
    {
        // GRU weights and biases have 3 * hidden rows, one block per gate.
        weight (prefix + ".weight_ih_l0", { 3 * hidden, in });
        weight (prefix + ".weight_hh_l0", { 3 * hidden, hidden });
        bias (prefix + ".bias_ih_l0", 3 * hidden);
        bias (prefix + ".bias_hh_l0", 3 * hidden);
    }
    void layerNorm (const std::string& prefix, std::uint32_t n)
    {
        random (prefix + ".weight", n, 0.9f, 1.1f);
        bias (prefix + ".bias", n);
    }

    std::vector<BlobTensor> tensors;
    Random rng;
};

} // namespace

std::array<std::uint32_t, 10> architectureConstants (const ArchitectureOptions& o)
{
    // The order of these ten values is the order in which they are written to the header.
    return { kDfBins,      kDfOrder,      kErbBands,        o.coreHidden, kCoreWidth,
             o.coreBlocks, kCoreChannels, o.smootherHidden, o.dfHidden,   kFreqs };
}

std::vector<BlobTensor> architectureTensors (const ArchitectureOptions& o, std::uint32_t weightSeed)
{
    TensorList list (weightSeed);
    const std::uint32_t h = o.coreHidden, c = kCoreChannels;

    // Feature and smoother settings: ERB feature divisor, compression exponent,
    // running-mean reset (dB), running-magnitude reset, beta bound, decay alpha.
    BlobTensor& cfg = list.add ("meta.cfg_floats", { o.cfgFloatCount });
    // The first four slots are zero. Only min(10, cfgFloatCount) values are copied, so a smaller
    // tensor gets a prefix and a larger one keeps zeros past the tenth.
    const float settings[10] = { 0, 0, 0, 0, 40.0f, 0.3f, -60.0f, 0.001f, 0.5f, 0.99f };
    std::copy_n (settings, std::min<std::size_t> (10, cfg.data.size()), cfg.data.begin());

    // The ERB filterbank is 481 x 64, with each entry in [0, 1/64).
    BlobTensor& fb = list.add ("erb_fe.fb_t", { kFreqs, kErbBands });
    for (float& v : fb.data)
        v = list.rng.uniform (0.0f, 1.0f / kErbBands);

    list.conv ("enc_erb.0.conv", "enc_erb.0.act.weight", { 16, 1, 2, 3 });
    list.conv ("enc_erb.1.conv", "enc_erb.1.act.weight", { 24, 8, 2, 3 });
    list.conv ("enc_erb.2.conv", "enc_erb.2.act.weight", { 32, 12, 2, 3 });
    list.conv ("enc_lf.0.conv", "enc_lf.0.act.weight", { 16, 2, 2, 5 });
    list.conv ("enc_lf.1.conv", "enc_lf.1.act.weight", { 24, 8, 2, 5 });
    // The input width 32 + 24 equals the output channels of enc_erb.2 (32) plus those of enc_lf.1
    // (24).
    list.conv ("fusion", "fusion_act.weight", { c, 32 + 24, 1, 1 });

    list.linear ("film.trunk.0", 4, 32);
    // The loop bound uses <=, so there are coreBlocks + 1 FiLM heads, each with 2 * c outputs.
    for (std::uint32_t i = 0; i <= o.coreBlocks; ++i)
        list.linear ("film.heads." + std::to_string (i), 32, 2 * c);

    for (std::uint32_t b = 0; b < o.coreBlocks; ++b)
    {
        const std::string block = "core." + std::to_string (b) + ".";
        list.gru (block + "intra_fwd.gru", c, h);
        list.gru (block + "intra_bwd.gru", c, h);
        list.gru (block + "inter.gru", c, h);
        // The input width 2 * h matches the two intra GRUs, forward and backward, each with hidden
        // size h.
        list.linear (block + "intra_proj", 2 * h, c);
        list.linear (block + "inter_proj", h, c);
        list.layerNorm (block + "intra_ln", c);
        list.layerNorm (block + "inter_ln", c);
    }

    list.linear ("df_h1", c, o.dfHidden);
    list.constant ("df_act.weight", 1, 0.25f);
    // The output width is 2 * 5 * (256 / 16) = 160.
    list.linear ("df_h2", o.dfHidden, 2 * kDfOrder * (kDfBins / kCoreWidth));

    list.conv ("dec.0.conv.conv", "dec.0.conv.act.weight", { 48, 56, 2, 3 });
    list.conv ("dec.1.conv.conv", "dec.1.conv.act.weight", { 32, 24, 2, 3 });
    list.conv ("dec.2.conv.conv", "dec.2.conv.act.weight", { 16, 16, 2, 3 });

    list.conv ("head_gain", "", { 1, 16, 1, 1 });
    list.conv ("head_pspeech", "", { 1, 16, 1, 1 });
    list.conv ("head_pfeedback", "", { 1, 16, 1, 1 });
    list.conv ("head_comp", "", { 3, 16, 1, 1 });
    list.linear ("head_vad", 16, 1);

    // The smoother GRU takes 2 * 64 = 128 inputs.
    list.gru ("smoother.gru.gru", 2 * kErbBands, o.smootherHidden);
    list.linear ("smoother.lin", o.smootherHidden, kErbBands);
    return std::move (list.tensors);
}

// Weights come from weightSeed, while scrambleSeed is only stored in the contents, so the two can
// be varied independently.
BlobContents architectureBlob (const ArchitectureOptions& options, std::uint32_t weightSeed, std::uint32_t scrambleSeed)
{
    BlobContents contents;
    contents.presetName = "df256_h112";
    contents.headerConstants = architectureConstants (options);
    contents.scrambleSeed = scrambleSeed;
    contents.tensors = architectureTensors (options, weightSeed);
    return contents;
}

BlobContents tinyScrambledContents()
{
    BlobContents contents;
    contents.presetName = "tiny";
    // A fixed header and three tiny tensors, including a rank-0 scalar, with hand-written values
    // that are easy to compare.
    contents.headerConstants = { 256, 5, 64, 112, 16, 2, 80, 64, 96, 481 };
    contents.scrambleSeed = 0x1234ABCDu;
    contents.tensors = { { "meta.cfg_floats", { 4 }, { 1.0f, 2.0f, 3.0f, 4.0f } },
                         { "a.weight", { 2, 3 }, { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f } },
                         { "b", {}, { -1.25f } } };
    return contents;
}

// Returns the first tensor with that name and throws std::out_of_range when there is none.
BlobTensor& tensorNamed (BlobContents& contents, const std::string& name)
{
    for (BlobTensor& t : contents.tensors)
        if (t.name == name)
            return t;
    throw std::out_of_range ("no tensor " + name);
}

void removeTensor (BlobContents& contents, const std::string& name)
{
    // The lookup throws before anything is erased; then every tensor with that name is removed,
    // not just the first.
    tensorNamed (contents, name); // throws when absent
    auto& ts = contents.tensors;
    ts.erase (std::remove_if (ts.begin(), ts.end(), [&] (const BlobTensor& t) { return t.name == name; }), ts.end());
}

void resizeTensor (BlobContents& contents, const std::string& name, std::size_t count)
{
    BlobTensor& t = tensorNamed (contents, name);
    // The tensor becomes one-dimensional; added elements are 0.5, and shrinking truncates the
    // data.
    t.shape = { static_cast<std::uint32_t> (count) };
    t.data.resize (count, 0.5f);
}

std::uint32_t getU32 (const std::vector<std::uint8_t>& blob, std::size_t offset)
{
    // Little-endian; blob.at throws std::out_of_range when the four bytes run past the end.
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t> (blob.at (offset + k)) << (8 * k);
    return v;
}

void setU32 (std::vector<std::uint8_t>& blob, std::size_t offset, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        blob.at (offset + k) = static_cast<std::uint8_t> (value >> (8 * k));
}

std::size_t presetLengthOffset() { return tsnw::kPresetLengthOffset; }

std::size_t scrambleSeedOffset (const std::vector<std::uint8_t>& blob)
{
    // The seed follows the preset name, whose length is read from the blob itself, and then the
    // header constants at 4 bytes each.
    return tsnw::kPresetNameOffset + getU32 (blob, tsnw::kPresetLengthOffset) + 4 * tsnw::kHeaderConstantCount;
}

std::size_t tensorCountOffset (const std::vector<std::uint8_t>& blob) { return scrambleSeedOffset (blob) + 4; }

std::vector<RecordLayout> recordLayouts (const std::vector<std::uint8_t>& blob)
{
    std::vector<RecordLayout> records;
    const std::uint32_t n = getU32 (blob, tensorCountOffset (blob));
    // Each record holds a u32 name length and the name, a u32 rank, rank u32 dimensions, a u32
    // value count, and then count 4-byte floats.
    std::size_t c = tensorCountOffset (blob) + 4;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        RecordLayout r;
        r.start = c;
        const std::uint32_t nameLength = getU32 (blob, c);
        // Name and data overruns throw std::runtime_error; a short rank or count field throws
        // std::out_of_range from getU32.
        if (c + 4 + nameLength > blob.size())
            throw std::runtime_error ("record name runs past the end");
        r.name.assign (blob.begin() + c + 4, blob.begin() + c + 4 + nameLength);
        r.rank = c + 4 + nameLength;
        r.count = r.rank + 4 + 4 * std::size_t { getU32 (blob, r.rank) };
        r.data = r.count + 4;
        r.end = r.data + 4 * std::size_t { getU32 (blob, r.count) };
        if (r.end > blob.size())
            throw std::runtime_error ("record data runs past the end: " + r.name);
        records.push_back (r);
        c = r.end;
    }
    return records;
}

} // namespace tsr::test
