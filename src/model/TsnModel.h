#pragma once
// The voice network bound to the weights of a parsed weight container.
//
// checkAndBind() checks the container's ten architecture constants, binds
// every tensor by name to a layer record (checking element counts), derives
// the bin normalisation table and sizes every activation buffer and the
// outputs. After that, forward() runs one 10 ms hop without allocating, and
// resetState() returns the recurrent state to its start values.
//
// The layer records point into the tensors of the TensorStore passed to
// checkAndBind(): the store must stay unchanged for as long as the model is
// used, and a new parse must be followed by a new checkAndBind().
#include <complex>
#include <string>
#include <vector>

#include "model/Kernels.h"
#include "model/TensorStore.h"

namespace tsr
{

// The ten header constants, in container order A0..A9.
struct ArchConstants
{
    int dfBins = 0;         // A0, 256: lowest bins with deep filtering and complex features
    int dfOrder = 0;        // A1, 5: complex taps per deep-filter bin
    int nbErb = 0;          // A2, 64: ERB bands of the features and the gains
    int coreHidden = 0;     // A3: hidden size of every core GRU (from the container)
    int coreWidth = 0;      // A4, 16: frequency positions in the core
    int coreBlocks = 0;     // A5, >= 1: dual-path core blocks (from the container)
    int coreChannels = 0;   // A6, 80: channels of the fusion output and the core
    int smootherHidden = 0; // A7: hidden size of the gain smoother (from the container)
    int dfHidden = 0;       // A8: hidden width of the deep-filter head (from the container)
    int nbFreqs = 0;        // A9, 481: STFT bins
};

// Settings read from meta.cfg_floats[4..9].
struct ModelSettings
{
    float erbDivisor = 1.0f;   // ERB feature = (level dB - running mean) / erbDivisor
    float lfExponent = 1.0f;   // low-frequency magnitude compression exponent
    float erbMeanStart = 0.0f; // reset value of every ERB running mean (dB)
    float lfMagStart = 0.0f;   // reset value of every low-frequency running magnitude
    float betaMax = 1.0f;      // upper bound of the smoother's mixing factor
    float alpha = 0.0f;        // per-hop decay of both running normalisations
};

struct LinearLayer
{
    const float* weight = nullptr; // [out][in]
    const float* bias = nullptr;   // [out]
    int in = 0, out = 0;
    PackedMatrix packed; // weight, packed for the model's kernel table
};
using FilmHead = LinearLayer; // in = trunk width T, out = 2 * coreChannels

struct GruLayer
{
    const float* weightIh = nullptr; // [3H][input]
    const float* weightHh = nullptr; // [3H][H]
    const float* biasIh = nullptr;   // [3H]
    const float* biasHh = nullptr;   // [3H]
    int input = 0, hidden = 0;
    PackedMatrix ih; // weightIh, packed for linearRows
    PackedMatrix hh; // weightHh, packed for gruCell (or for linearRows: see packAll)
};

struct LayerNormLayer
{
    const float* weight = nullptr;
    const float* bias = nullptr;
    int size = 0;
};

struct CoreBlock
{
    GruLayer intraFwd, intraBwd, inter;
    LinearLayer intraProj, interProj;
    LayerNormLayer intraNorm, interNorm;
    std::vector<float> interState; // coreWidth x coreHidden, carried across hops
};

// What one hop of the network yields (sized at binding).
struct ModelOutputs
{
    std::vector<float> gains;     // nbErb: smoothed gain per ERB band, 0..1
    std::vector<float> dfCoefs;   // dfBins x dfOrder complex, bin-major: (re, im) of (bin k, tap t) at 2 * (5k + t)
    std::vector<float> pSpeech;   // nbErb
    std::vector<float> pFeedback; // nbErb
    std::vector<float> comp;      // nbErb x 3, interleaved: comp[3b + j]
    std::vector<float> beta;      // nbErb: smoother mixing factor, 0..betaMax
    float vad = 0.0f;             // voice-activity probability of the hop

    void resize (int nbErb, int dfBins, int dfOrder);
};

class TsnModel
{
public:
    static constexpr int kControls = 4;
    static constexpr int kCfgFloats = 10;

    TsnModel();

    // Checks the architecture and binds the store's tensors. On failure returns
    // false, replaces *error (when not null) with the message and leaves the
    // model unbound; the store is not modified.
    bool checkAndBind (TensorStore& store, std::string* error);
    bool isBound() const { return bound_; }
    // Marks the model unbound, e.g. before the store it points into is refilled.
    void unbind() { bound_ = false; }

    // Recurrent state back to its start values (also done by checkAndBind).
    void resetState();

    // One hop: spectrum = nbFreqs complex bins of the normalised hop (960-point
    // FFT scaled 1/960), controls = 4 smoothed control values. Fills out; out is
    // sized first only when it does not have the bound sizes yet. Requires a
    // successful checkAndBind().
    void forward (const std::complex<float>* spectrum, const float* controls, ModelOutputs& out);
    // The same into the model's own outputs (sized at binding).
    void forward (const std::complex<float>* spectrum, const float* controls)
    {
        forward (spectrum, controls, outputs_);
    }
    const ModelOutputs& outputs() const { return outputs_; }
    // The last hop's input features: nbErb normalised ERB levels, and the
    // compressed low-frequency spectrum as dfBins real parts then dfBins
    // imaginary parts.
    const std::vector<float>& erbFeatures() const { return erbFeat_; }
    const std::vector<float>& lowFrequencyFeatures() const { return lfFeat_; }

    const ArchConstants& arch() const { return arch_; }
    const ModelSettings& settings() const { return settings_; }
    // erb_fe.fb_t: [nbFreqs][nbErb], row k = weights of bin k for every band.
    const float* bandWeights() const { return fbT_; }
    // binNorm[k] = 1 / max(1e-6, sum over bands of bandWeights row k).
    const std::vector<float>& binNorm() const { return binNorm_; }

    // Kernel table used by forward(); activeKernels() unless a test or a
    // benchmark picks another one. Re-packs the weights for it (allocates).
    void useKernels (const KernelSet& k);
    const KernelSet& kernels() const { return *k_; }

private:
    void bindAll (TensorStore& store);
    void bindConv (TensorStore& store,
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
                   int kT = 2);
    LinearLayer bindLinear (TensorStore& store, const std::string& prefix, int in, int out);
    GruLayer bindGru (TensorStore& store, const std::string& prefix, int input, int hidden);
    LayerNormLayer bindNorm (TensorStore& store, const std::string& prefix, int size);
    const float* bindSlopes (TensorStore& store, const std::string& name, int count);
    void allocateBuffers();
    void packAll();

    void computeFeatures (const std::complex<float>* spectrum);
    void runCoreBlock (CoreBlock& block, const float* filmHead);
    void runIntraGrus (const CoreBlock& block);
    void runDecoderAndHeads (ModelOutputs& out);
    void runSmoother (ModelOutputs& out);

    const KernelSet* k_;
    bool bound_ = false;
    ArchConstants arch_;
    ModelSettings settings_;

    // Bound layers.
    const float* fbT_ = nullptr;
    PackedMatrix fbPacked_; // [nbErb][nbFreqs], for the band-energy product
    std::vector<float> binNorm_;
    ConvLayer encErb_[3], encLf_[2], fusion_, dec_[3];
    ConvLayer headGain_, headSpeech_, headFeedback_, headComp_;
    LinearLayer filmTrunk_, headVad_, dfH1_, dfH2_, smootherLin_;
    std::vector<FilmHead> filmHeads_; // coreBlocks + 1
    std::vector<CoreBlock> blocks_;
    const float* dfSlope_ = nullptr;
    GruLayer smootherGru_;

    // Recurrent state besides the conv histories and the blocks' inter states.
    std::vector<float> erbMean_, lfMag_, smootherState_, prevGains_;

    // Activations, all sized at binding.
    std::vector<float> power_, bandEnergy_, erbFeat_, lfFeat_;
    std::vector<float> e0_, e1_, e2_, l0_, l1_, fusionIn_, fused_;
    std::vector<float> trunk_, film_;
    std::vector<float> x_, gatesFwd_, gatesBwd_, zeroState_, cat_, proj_, u_, interIn_, interHid_;
    std::vector<float> dfHid_;
    std::vector<float> c0_, concat_[3], convOut_, d0_, d1_, d2_;
    std::vector<float> headTmp_, gRaw_, vadIn_, smootherIn_, smootherXg_, smootherNext_, smootherOut_;
    ModelOutputs outputs_;
};

} // namespace tsr
