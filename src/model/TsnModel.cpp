/*
 * Checks a parsed container against the accepted architecture, binds every layer to tensors in the
 * store, packs the dense weights for the active kernel table, sizes the working buffers and sets
 * the running state. checkAndBind runs these in a fixed order: bindAll sets weight pointers and
 * layer sizes, packAll reads the pointers, allocateBuffers reads the sizes, and resetState fills
 * the state buffers from settings_. Layers keep raw pointers into the store's tensors, so the
 * store must stay unchanged while the model is bound.
 */
#include "model/TsnModel.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>

namespace tsr
{
namespace
{

// Channel widths fixed in the build (the container does not carry them).
constexpr int kErbEncoder[3] = { 16, 24, 32 };
constexpr int kLfEncoder[2] = { 16, 24 };
// Each decoder stage hands on half its channels: the next stage and forward() use kDecoder[i] / 2
// as its input width.
constexpr int kDecoder[3] = { 48, 32, 16 };
// head_comp gives three values per band; comp and headTmp_ are sized for them.
constexpr int kCompChannels = 3;

// Product of element-count factors taken from the container. Negative factors
// or an overflow give a count no tensor can have, so the lookup reports the
// tensor as having the wrong size instead of wrapping around.
size_t countOf (std::initializer_list<int64_t> factors)
{
    // Each partial product stays within 2^32 - 1, so the 64-bit product never overflows; a zero
    // factor gives 0. Example: {3, 64, 80} gives 15360, {-1} gives SIZE_MAX.
    uint64_t n = 1;
    for (int64_t f : factors)
    {
        if (f < 0)
            return std::numeric_limits<size_t>::max();
        if (f != 0 && n > std::numeric_limits<uint32_t>::max() / static_cast<uint64_t> (f))
            return std::numeric_limits<size_t>::max();
        n *= static_cast<uint64_t> (f);
    }
    return static_cast<size_t> (n);
}

// For example ("core.", 2, ".") gives "core.2.".
std::string indexed (const char* prefix, int i, const char* suffix) { return prefix + std::to_string (i) + suffix; }

} // namespace

void ModelOutputs::resize (int nbErb, int dfBins, int dfOrder)
{
    // dfCoefs holds re and im for each bin and tap: 256 x 5 x 2 = 2560 values for the accepted
    // architecture.
    gains.assign (nbErb, 0.0f);
    dfCoefs.assign (static_cast<size_t> (dfBins) * dfOrder * 2, 0.0f);
    pSpeech.assign (nbErb, 0.0f);
    pFeedback.assign (nbErb, 0.0f);
    comp.assign (static_cast<size_t> (nbErb) * kCompChannels, 0.0f);
    beta.assign (nbErb, 0.0f);
    vad = 0.0f;
}

TsnModel::TsnModel() : k_ (&activeKernels()) {}

bool TsnModel::checkAndBind (TensorStore& store, std::string* error)
{
    // Cleared first so a failed rebind leaves the model unbound even if arch_ or some layers were
    // already overwritten.
    bound_ = false;
    auto fail = [error] (const std::string& message)
    {
        if (error)
            *error = message;
        return false;
    };
    // parseBlob also accepts a second magic; only TSNW is bound here.
    if (store.magic != "TSNW")
        return fail ("kein Gewichts-Blob (TSNW erwartet)");
    const auto& a = store.headerConstants;
    arch_ = ArchConstants { a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9] };
    // Any other value is refused; coreHidden, dfHidden and smootherHidden are not checked here,
    // only through the sizes of their tensors during binding.
    if (arch_.dfBins != 256)
        return fail ("df_bins != 256 (Architektur ist eingefroren)");
    if (arch_.dfOrder != 5 || arch_.nbErb != 64 || arch_.coreWidth != 16 || arch_.coreChannels != 80
        || arch_.nbFreqs != 481 || arch_.coreBlocks < 1)
        return fail ("unerwartete Architektur-Konstanten im Blob");
    try
    {
        // Lookup and size failures throw std::runtime_error; its text becomes the error message.
        bindAll (store);
        packAll();
        allocateBuffers();
        resetState();
    }
    catch (const std::exception& e)
    {
        return fail (e.what());
    }
    bound_ = true;
    return true;
}

void TsnModel::bindConv (TensorStore& store,
                         ConvLayer& layer,
                         const std::string& prefix,
                         const std::string& slopesName,
                         int in,
                         int out,
                         int kF,
                         int stride,
                         int pad,
                         int groups,
                         int inW,
                         int kT)
{
    // configure runs first because weightCount() derives from the configured sizes.
    layer.configure (in, out, kT, kF, stride, pad, groups, inW);
    layer.weight = store.dataWithCount (prefix + ".weight", static_cast<size_t> (layer.weightCount()));
    layer.bias = store.dataWithCount (prefix + ".bias", static_cast<size_t> (out));
    // An empty slopes name, as for the output heads, leaves the layer without PReLU slopes.
    layer.slopes = slopesName.empty() ? nullptr : bindSlopes (store, slopesName, out);
}

// PReLU slopes have no fixed count, but there must be one per output channel.
const float* TsnModel::bindSlopes (TensorStore& store, const std::string& name, int count)
{
    Tensor& t = store.find (name);
    // Only a minimum is enforced: a longer tensor is accepted.
    if (t.data.size() < static_cast<size_t> (count))
        throw std::runtime_error ("Tensor-Groesse falsch: " + name);
    return t.data.data();
}

LinearLayer TsnModel::bindLinear (TensorStore& store, const std::string& prefix, int in, int out)
{
    LinearLayer l;
    l.in = in;
    l.out = out;
    l.weight = store.dataWithCount (prefix + ".weight", countOf ({ in, out }));
    l.bias = store.dataWithCount (prefix + ".bias", countOf ({ out }));
    return l;
}

GruLayer TsnModel::bindGru (TensorStore& store, const std::string& prefix, int input, int hidden)
{
    GruLayer g;
    g.input = input;
    g.hidden = hidden;
    // Gates are stacked, so weights and biases have 3 * hidden rows; with input 80 the input
    // weights number 240 * hidden.
    g.weightIh = store.dataWithCount (prefix + ".weight_ih_l0", countOf ({ 3, hidden, input }));
    g.weightHh = store.dataWithCount (prefix + ".weight_hh_l0", countOf ({ 3, hidden, hidden }));
    g.biasIh = store.dataWithCount (prefix + ".bias_ih_l0", countOf ({ 3, hidden }));
    g.biasHh = store.dataWithCount (prefix + ".bias_hh_l0", countOf ({ 3, hidden }));
    return g;
}

LayerNormLayer TsnModel::bindNorm (TensorStore& store, const std::string& prefix, int size)
{
    LayerNormLayer n;
    n.size = size;
    n.weight = store.dataWithCount (prefix + ".weight", countOf ({ size }));
    n.bias = store.dataWithCount (prefix + ".bias", countOf ({ size }));
    return n;
}

void TsnModel::bindAll (TensorStore& store)
{
    const ArchConstants& A = arch_;

    // Only entries 4 to 9 are read here, in ModelSettings field order.
    Tensor& cfg = store.find ("meta.cfg_floats");
    if (cfg.data.size() < kCfgFloats)
        throw std::runtime_error ("meta.cfg_floats zu klein");
    settings_ = ModelSettings { cfg.data[4], cfg.data[5], cfg.data[6], cfg.data[7], cfg.data[8], cfg.data[9] };

    // nbFreqs rows of nbErb weights: 481 x 64 = 30784 values.
    fbT_ = store.dataWithCount ("erb_fe.fb_t", countOf ({ A.nbFreqs, A.nbErb }));
    binNorm_.assign (A.nbFreqs, 0.0f);
    for (int k = 0; k < A.nbFreqs; ++k)
    {
        float sum = 0.0f;
        for (int b = 0; b < A.nbErb; ++b)
            sum += fbT_[static_cast<size_t> (k) * A.nbErb + b];
        // The clamp keeps a bin with no filter weight finite: its factor becomes 1e6 instead of a
        // division by zero.
        binNorm_[k] = 1.0f / std::max (1e-6f, sum);
    }

    // Each encoder stage takes the previous stage's outW as its input width, so these binds must
    // keep this order.
    bindConv (store, encErb_[0], "enc_erb.0.conv", "enc_erb.0.act.weight", 1, kErbEncoder[0], 3, 1, 1, 1, A.nbErb);
    bindConv (store,
              encErb_[1],
              "enc_erb.1.conv",
              "enc_erb.1.act.weight",
              kErbEncoder[0],
              kErbEncoder[1],
              3,
              2,
              1,
              2,
              encErb_[0].outW);
    bindConv (store,
              encErb_[2],
              "enc_erb.2.conv",
              "enc_erb.2.act.weight",
              kErbEncoder[1],
              kErbEncoder[2],
              3,
              2,
              1,
              2,
              encErb_[1].outW);
    // Two input channels over dfBins positions: the real and imaginary planes forward() writes
    // into lfFeat_.
    bindConv (store, encLf_[0], "enc_lf.0.conv", "enc_lf.0.act.weight", 2, kLfEncoder[0], 5, 4, 2, 1, A.dfBins);
    bindConv (store,
              encLf_[1],
              "enc_lf.1.conv",
              "enc_lf.1.act.weight",
              kLfEncoder[0],
              kLfEncoder[1],
              5,
              4,
              2,
              2,
              encLf_[0].outW);
    // A 1 x 1 convolution over the concatenated last ERB and LF encoder outputs, 32 + 24 = 56
    // channels in, coreWidth wide.
    bindConv (store,
              fusion_,
              "fusion",
              "fusion_act.weight",
              kErbEncoder[2] + kLfEncoder[1],
              A.coreChannels,
              1,
              1,
              0,
              1,
              A.coreWidth,
              1);

    // The trunk width comes from the bias length, so the bias needs no size check of its own while
    // the weight must hold kControls * trunkWidth values.
    const int trunkWidth = static_cast<int> (store.find ("film.trunk.0.bias").data.size());
    filmTrunk_.in = kControls;
    filmTrunk_.out = trunkWidth;
    filmTrunk_.bias = store.find ("film.trunk.0.bias").data.data();
    filmTrunk_.weight = store.dataWithCount ("film.trunk.0.weight", countOf ({ kControls, trunkWidth }));
    filmHeads_.clear();
    // One head more than there are core blocks; forward() reads them at a stride of 2 *
    // coreChannels.
    for (int i = 0; i <= A.coreBlocks; ++i)
    {
        const std::string biasName = indexed ("film.heads.", i, ".bias");
        Tensor& bias = store.find (biasName);
        // Each head yields a scale and an offset for every core channel.
        if (bias.data.size() != countOf ({ 2, A.coreChannels }))
            throw std::runtime_error ("Tensor-Groesse falsch: " + biasName);
        FilmHead head;
        head.in = trunkWidth;
        head.out = 2 * A.coreChannels;
        head.bias = bias.data.data();
        head.weight = store.dataWithCount (indexed ("film.heads.", i, ".weight"), countOf ({ head.out, trunkWidth }));
        filmHeads_.push_back (head);
    }

    blocks_.clear();
    for (int b = 0; b < A.coreBlocks; ++b)
    {
        const std::string p = indexed ("core.", b, ".");
        CoreBlock block;
        block.intraFwd = bindGru (store, p + "intra_fwd.gru", A.coreChannels, A.coreHidden);
        block.intraBwd = bindGru (store, p + "intra_bwd.gru", A.coreChannels, A.coreHidden);
        block.inter = bindGru (store, p + "inter.gru", A.coreChannels, A.coreHidden);
        block.intraProj = bindLinear (store, p + "intra_proj", 2 * A.coreHidden, A.coreChannels);
        block.interProj = bindLinear (store, p + "inter_proj", A.coreHidden, A.coreChannels);
        block.intraNorm = bindNorm (store, p + "intra_ln", A.coreChannels);
        block.interNorm = bindNorm (store, p + "inter_ln", A.coreChannels);
        // The inter GRU's hidden state, coreHidden per position; it carries over between hops and
        // is cleared only by resetState or a rebind.
        block.interState.assign (static_cast<size_t> (A.coreWidth) * A.coreHidden, 0.0f);
        blocks_.push_back (std::move (block));
    }

    // Each position covers dfBins / coreWidth bins with dfOrder complex taps: 2 * 5 * (256 / 16) =
    // 160 outputs.
    const int dfOut = 2 * A.dfOrder * (A.dfBins / A.coreWidth);
    dfH1_ = bindLinear (store, "df_h1", A.coreChannels, A.dfHidden);
    // One slope suffices: forward() applies dfSlope_[0] to all hidden values.
    dfSlope_ = bindSlopes (store, "df_act.weight", 1);
    dfH2_ = bindLinear (store, "df_h2", A.dfHidden, dfOut);

    const int w = A.coreWidth;
    // Each stage takes the previous stage's halved output plus an ERB encoder skip, 80 + 32 = 112
    // channels for stage 0, and the input width doubles per stage: w, 2w, 4w.
    bindConv (store,
              dec_[0],
              "dec.0.conv.conv",
              "dec.0.conv.act.weight",
              A.coreChannels + kErbEncoder[2],
              kDecoder[0],
              3,
              1,
              1,
              2,
              w);
    bindConv (store,
              dec_[1],
              "dec.1.conv.conv",
              "dec.1.conv.act.weight",
              kDecoder[0] / 2 + kErbEncoder[1],
              kDecoder[1],
              3,
              1,
              1,
              2,
              2 * w);
    bindConv (store,
              dec_[2],
              "dec.2.conv.conv",
              "dec.2.conv.act.weight",
              kDecoder[1] / 2 + kErbEncoder[0],
              kDecoder[2],
              3,
              1,
              1,
              2,
              4 * w);

    // 1 x 1 convolutions from the last decoder's channels to one value per band, or kCompChannels
    // per band for head_comp.
    bindConv (store, headGain_, "head_gain", "", kDecoder[2], 1, 1, 1, 0, 1, A.nbErb, 1);
    bindConv (store, headSpeech_, "head_pspeech", "", kDecoder[2], 1, 1, 1, 0, 1, A.nbErb, 1);
    bindConv (store, headFeedback_, "head_pfeedback", "", kDecoder[2], 1, 1, 1, 0, 1, A.nbErb, 1);
    bindConv (store, headComp_, "head_comp", "", kDecoder[2], kCompChannels, 1, 1, 0, 1, A.nbErb, 1);
    headVad_ = bindLinear (store, "head_vad", kDecoder[2], 1);

    // Input is the raw gains followed by the previous smoothed gains, nbErb each.
    smootherGru_ = bindGru (store, "smoother.gru.gru", 2 * A.nbErb, A.smootherHidden);
    smootherLin_ = bindLinear (store, "smoother.lin", A.smootherHidden, A.nbErb);
}

void TsnModel::useKernels (const KernelSet& k)
{
    // Packed layouts belong to the kernel table, so a bound model is repacked at once; an unbound
    // one is packed by the next checkAndBind.
    k_ = &k;
    if (bound_)
        packAll();
}

// Every dense weight matrix in the order the kernel table reads it. The GRUs
// whose hidden product runs one vector at a time (the intra pair, the
// smoother) get gruCell's layout; the inter GRU's runs batched over positions.
void TsnModel::packAll()
{
    const ArchConstants& A = arch_;
    // fbT_ is bin-major; the transpose gives one row of nbFreqs weights per band, matching (in,
    // out) = (nbFreqs, nbErb).
    std::vector<float> fbTransposed (static_cast<size_t> (A.nbFreqs) * A.nbErb);
    for (int k = 0; k < A.nbFreqs; ++k)
        for (int b = 0; b < A.nbErb; ++b)
            fbTransposed[static_cast<size_t> (b) * A.nbFreqs + k] = fbT_[static_cast<size_t> (k) * A.nbErb + b];
    packLinear (*k_, fbTransposed.data(), A.nbFreqs, A.nbErb, fbPacked_);

    auto linearLayer = [this] (LinearLayer& l) { packLinear (*k_, l.weight, l.in, l.out, l.packed); };
    // cell selects gruCell's recurrent layout; otherwise the recurrent matrix is packed as a plain
    // linear layer with 3 * hidden outputs for linearRows.
    auto gru = [this] (GruLayer& g, bool cell)
    {
        packLinear (*k_, g.weightIh, g.input, 3 * g.hidden, g.ih);
        if (cell)
            packGru (*k_, g.weightHh, g.hidden, g.hh);
        else
            packLinear (*k_, g.weightHh, g.hidden, 3 * g.hidden, g.hh);
    };
    for (LinearLayer* l : { &filmTrunk_, &headVad_, &dfH1_, &dfH2_, &smootherLin_ })
        linearLayer (*l);
    for (FilmHead& h : filmHeads_)
        linearLayer (h);
    for (CoreBlock& b : blocks_)
    {
        gru (b.intraFwd, true);
        gru (b.intraBwd, true);
        gru (b.inter, false);
        linearLayer (b.intraProj);
        linearLayer (b.interProj);
    }
    gru (smootherGru_, true);
}

void TsnModel::allocateBuffers()
{
    const ArchConstants& A = arch_;
    const int W = A.coreWidth, C = A.coreChannels, H = A.coreHidden;
    auto zeros = [] (std::vector<float>& v, size_t n) { v.assign (n, 0.0f); };

    // These four are running state that resetState sets; the rest is per-hop scratch.
    zeros (erbMean_, A.nbErb);
    zeros (lfMag_, A.dfBins);
    zeros (smootherState_, A.smootherHidden);
    zeros (prevGains_, A.nbErb);

    zeros (power_, A.nbFreqs);
    zeros (bandEnergy_, A.nbErb);
    zeros (erbFeat_, A.nbErb);
    zeros (lfFeat_, 2 * static_cast<size_t> (A.dfBins));
    zeros (e0_, static_cast<size_t> (encErb_[0].out) * encErb_[0].outW);
    zeros (e1_, static_cast<size_t> (encErb_[1].out) * encErb_[1].outW);
    zeros (e2_, static_cast<size_t> (encErb_[2].out) * encErb_[2].outW);
    zeros (l0_, static_cast<size_t> (encLf_[0].out) * encLf_[0].outW);
    zeros (l1_, static_cast<size_t> (encLf_[1].out) * encLf_[1].outW);
    zeros (fusionIn_, static_cast<size_t> (fusion_.in) * W);
    zeros (fused_, static_cast<size_t> (C) * W);

    zeros (trunk_, filmTrunk_.out);
    zeros (film_, filmHeads_.size() * 2 * static_cast<size_t> (C));

    zeros (x_, static_cast<size_t> (W) * C);
    zeros (gatesFwd_, static_cast<size_t> (W) * 3 * H);
    zeros (gatesBwd_, static_cast<size_t> (W) * 3 * H);
    zeros (zeroState_, static_cast<size_t> (H));
    zeros (cat_, static_cast<size_t> (W) * 2 * H);
    zeros (proj_, static_cast<size_t> (W) * C);
    zeros (u_, static_cast<size_t> (W) * C);
    zeros (interIn_, static_cast<size_t> (W) * 3 * H);
    zeros (interHid_, static_cast<size_t> (W) * 3 * H);
    zeros (dfHid_, static_cast<size_t> (W) * dfH1_.out);

    zeros (c0_, static_cast<size_t> (C) * W);
    // Shared scratch for the three decoder stages, sized for the largest out * outW among them.
    size_t convOut = 0;
    for (int i = 0; i < 3; ++i)
    {
        zeros (concat_[i], static_cast<size_t> (dec_[i].in) * dec_[i].inW);
        convOut = std::max (convOut, static_cast<size_t> (dec_[i].out) * dec_[i].outW);
    }
    zeros (convOut_, convOut);
    zeros (d0_, static_cast<size_t> (dec_[0].out) * dec_[0].outW);
    zeros (d1_, static_cast<size_t> (dec_[1].out) * dec_[1].outW);
    zeros (d2_, static_cast<size_t> (dec_[2].out) * dec_[2].outW);

    // One buffer serves every head, sized for head_comp's kCompChannels * nbErb outputs.
    zeros (headTmp_, static_cast<size_t> (kCompChannels) * A.nbErb);
    zeros (gRaw_, A.nbErb);
    zeros (vadIn_, headVad_.in);
    zeros (smootherIn_, 2 * static_cast<size_t> (A.nbErb));
    zeros (smootherXg_, 3 * static_cast<size_t> (A.smootherHidden));
    zeros (smootherNext_, static_cast<size_t> (A.smootherHidden));
    zeros (smootherOut_, A.nbErb);

    outputs_.resize (A.nbErb, A.dfBins, A.dfOrder);
}

void TsnModel::resetState()
{
    // Running levels start from the container's settings; prevGains_ at 1.0 makes the first
    // smoothed gains blend with unity.
    std::fill (erbMean_.begin(), erbMean_.end(), settings_.erbMeanStart);
    std::fill (lfMag_.begin(), lfMag_.end(), settings_.lfMagStart);
    std::fill (smootherState_.begin(), smootherState_.end(), 0.0f);
    std::fill (prevGains_.begin(), prevGains_.end(), 1.0f);
    // Clears the history kept by the encoder and decoder convolutions.
    for (ConvLayer* l : { &encErb_[0], &encErb_[1], &encErb_[2], &encLf_[0], &encLf_[1], &dec_[0], &dec_[1], &dec_[2] })
        l->clearHistory();
    for (CoreBlock& b : blocks_)
        std::fill (b.interState.begin(), b.interState.end(), 0.0f);
}

} // namespace tsr
