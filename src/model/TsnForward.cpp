// One hop of the bound voice network: FiLM conditioning, features with running
// normalisation, the ERB and low-frequency encoders, fusion, the dual-path
// core blocks, the deep-filter head, the decoder with its skips, the band
// heads, the voice-activity head and the gain smoother. Only the buffers sized
// in TsnModel::allocateBuffers() are used: nothing is allocated here.
#include <algorithm>
#include <cmath>

#include "model/TsnModel.h"

namespace tsr
{

void TsnModel::forward (const std::complex<float>* spectrum, const float* controls, ModelOutputs& out)
{
    const ArchConstants& A = arch_;
    const int W = A.coreWidth, C = A.coreChannels;
    if (out.gains.size() != static_cast<size_t> (A.nbErb))
        out.resize (A.nbErb, A.dfBins, A.dfOrder);

    // 1. FiLM: trunk = tanh(trunk(controls)); head i gives gamma (first C
    // values) and beta (last C) for the fusion output (i = 0) and block i - 1.
    linear (*k_, filmTrunk_.packed, filmTrunk_.bias, controls, trunk_.data());
    for (float& v : trunk_)
        v = std::tanh (v);
    for (size_t i = 0; i < filmHeads_.size(); ++i)
    {
        const FilmHead& h = filmHeads_[i];
        linear (*k_, h.packed, h.bias, trunk_.data(), film_.data() + i * 2 * C);
    }

    // 2.-4. ERB and low-frequency features.
    computeFeatures (spectrum);

    // 5. Encoders.
    k_->conv (encErb_[0], erbFeat_.data(), e0_.data());
    k_->conv (encErb_[1], e0_.data(), e1_.data());
    k_->conv (encErb_[2], e1_.data(), e2_.data());
    k_->conv (encLf_[0], lfFeat_.data(), l0_.data());
    k_->conv (encLf_[1], l0_.data(), l1_.data());

    // 6. Fusion of [e2; l1] with PReLU, FiLM head 0, then position-major.
    std::copy (e2_.begin(), e2_.end(), fusionIn_.begin());
    std::copy (l1_.begin(), l1_.end(), fusionIn_.begin() + static_cast<std::ptrdiff_t> (e2_.size()));
    k_->conv (fusion_, fusionIn_.data(), fused_.data());
    k_->film (fused_.data(), C, W, film_.data());
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < W; ++p)
            x_[static_cast<size_t> (p) * C + c] = fused_[static_cast<size_t> (c) * W + p];

    // 7. Core blocks, each followed by FiLM head b + 1.
    for (size_t b = 0; b < blocks_.size(); ++b)
        runCoreBlock (blocks_[b], film_.data() + (b + 1) * 2 * C);

    // 8. Deep-filter head per position. Position p's 160 outputs are bins
    // 16p..16p+15 x 5 taps x (re, im), which is exactly the bin-major layout of
    // dfCoefs, so the second layer writes straight into it.
    k_->linearRows (dfH1_.packed, dfH1_.bias, x_.data(), C, dfHid_.data(), dfH1_.out, W);
    k_->prelu (dfHid_.data(), static_cast<int> (dfHid_.size()), dfSlope_[0]);
    k_->linearRows (dfH2_.packed, dfH2_.bias, dfHid_.data(), dfH1_.out, out.dfCoefs.data(), dfH2_.out, W);

    // 9.-11. Decoder, band heads, voice activity.
    runDecoderAndHeads (out);

    // 12. Gain smoother.
    runSmoother (out);
}

void TsnModel::computeFeatures (const std::complex<float>* X)
{
    const ArchConstants& A = arch_;
    const float alpha = settings_.alpha;
    for (int k = 0; k < A.nbFreqs; ++k)
        power_[k] = X[k].real() * X[k].real() + X[k].imag() * X[k].imag();
    linear (*k_, fbPacked_, nullptr, power_.data(), bandEnergy_.data());
    for (int b = 0; b < A.nbErb; ++b)
    {
        const float level = 10.0f * std::log10 (bandEnergy_[b] + 1e-10f);
        erbMean_[b] = (1.0f - alpha) * level + alpha * erbMean_[b];
        erbFeat_[b] = (level - erbMean_[b]) / settings_.erbDivisor;
    }
    float* re = lfFeat_.data();
    float* im = re + A.dfBins;
    for (int k = 0; k < A.dfBins; ++k)
    {
        const float r = std::sqrt (power_[k] + 1e-12f);
        const float s = std::pow (r, settings_.lfExponent);
        lfMag_[k] = alpha * lfMag_[k] + (1.0f - alpha) * s;
        const float w = 1.0f / (lfMag_[k] + 1e-4f);
        re[k] = (s / r) * X[k].real() * w;
        im[k] = (s / r) * X[k].imag() * w;
    }
}

// Runs both directions of the intra GRU across the positions, each from h = 0
// (gatesFwd_/gatesBwd_ hold the input gates of every position), one step of each
// per iteration so that the two independent recurrences overlap. Each state goes
// straight into its position's row of cat_ (forward first, then backward), from
// where the next step reads it.
void TsnModel::runIntraGrus (const CoreBlock& blk)
{
    const int H = arch_.coreHidden, W = arch_.coreWidth;
    const size_t row = 2 * static_cast<size_t> (H);
    for (int i = 0; i < W; ++i)
    {
        const int pF = i, pB = W - 1 - i;
        const float* hF = i == 0 ? zeroState_.data() : cat_.data() + (pF - 1) * row;
        const float* hB = i == 0 ? zeroState_.data() : cat_.data() + (pB + 1) * row + H;
        k_->gruCell (blk.intraFwd.hh,
                     blk.intraFwd.biasHh,
                     gatesFwd_.data() + static_cast<size_t> (pF) * 3 * H,
                     hF,
                     cat_.data() + pF * row,
                     H);
        k_->gruCell (blk.intraBwd.hh,
                     blk.intraBwd.biasHh,
                     gatesBwd_.data() + static_cast<size_t> (pB) * 3 * H,
                     hB,
                     cat_.data() + pB * row + H,
                     H);
    }
}

void TsnModel::runCoreBlock (CoreBlock& blk, const float* filmHead)
{
    const int W = arch_.coreWidth, C = arch_.coreChannels, H = arch_.coreHidden;
    const size_t n = static_cast<size_t> (W) * C;

    // Intra pass across positions: batched input gates, then both recurrences.
    k_->linearRows (blk.intraFwd.ih, blk.intraFwd.biasIh, x_.data(), C, gatesFwd_.data(), 3 * H, W);
    k_->linearRows (blk.intraBwd.ih, blk.intraBwd.biasIh, x_.data(), C, gatesBwd_.data(), 3 * H, W);
    runIntraGrus (blk);
    k_->linearRows (blk.intraProj.packed, blk.intraProj.bias, cat_.data(), 2 * H, proj_.data(), C, W);
    for (size_t i = 0; i < n; ++i)
        u_[i] = x_[i] + proj_[i];
    for (int p = 0; p < W; ++p)
        k_->layerNorm (blk.intraNorm.weight, blk.intraNorm.bias, C, u_.data() + static_cast<size_t> (p) * C);

    // Inter pass across time: one state per position, gates in two batches.
    float* s = blk.interState.data();
    k_->linearRows (blk.inter.ih, blk.inter.biasIh, u_.data(), C, interIn_.data(), 3 * H, W);
    k_->linearRows (blk.inter.hh, blk.inter.biasHh, s, H, interHid_.data(), 3 * H, W);
    for (int p = 0; p < W; ++p)
        k_->gruStep (interIn_.data() + static_cast<size_t> (p) * 3 * H,
                     interHid_.data() + static_cast<size_t> (p) * 3 * H,
                     s + static_cast<size_t> (p) * H,
                     H);
    k_->linearRows (blk.interProj.packed, blk.interProj.bias, s, H, proj_.data(), C, W);
    for (size_t i = 0; i < n; ++i)
        x_[i] = u_[i] + proj_[i];
    for (int p = 0; p < W; ++p)
        k_->layerNorm (blk.interNorm.weight, blk.interNorm.bias, C, x_.data() + static_cast<size_t> (p) * C);

    k_->filmPositions (x_.data(), W, C, filmHead);
}

void TsnModel::runDecoderAndHeads (ModelOutputs& out)
{
    const int W = arch_.coreWidth, C = arch_.coreChannels, B = arch_.nbErb;
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < W; ++p)
            c0_[static_cast<size_t> (c) * W + p] = x_[static_cast<size_t> (p) * C + c];
    decoderConv (
        *k_, dec_[0], c0_.data(), C, e2_.data(), encErb_[2].out, concat_[0].data(), convOut_.data(), d0_.data(), true);
    decoderConv (*k_,
                 dec_[1],
                 d0_.data(),
                 dec_[0].out / 2,
                 e1_.data(),
                 encErb_[1].out,
                 concat_[1].data(),
                 convOut_.data(),
                 d1_.data(),
                 true);
    decoderConv (*k_,
                 dec_[2],
                 d1_.data(),
                 dec_[1].out / 2,
                 e0_.data(),
                 encErb_[0].out,
                 concat_[2].data(),
                 convOut_.data(),
                 d2_.data(),
                 false);

    auto sigmoidHead = [&] (ConvLayer& head, float* dst)
    {
        k_->conv (head, d2_.data(), headTmp_.data());
        for (int b = 0; b < B; ++b)
            dst[b] = sigmoid (headTmp_[b]);
    };
    sigmoidHead (headGain_, gRaw_.data());
    sigmoidHead (headSpeech_, out.pSpeech.data());
    sigmoidHead (headFeedback_, out.pFeedback.data());
    k_->conv (headComp_, d2_.data(), headTmp_.data());
    for (int j = 0; j < headComp_.out; ++j)
        for (int b = 0; b < B; ++b)
            out.comp[static_cast<size_t> (b) * headComp_.out + j] = sigmoid (headTmp_[static_cast<size_t> (j) * B + b]);

    const int D2W = dec_[2].outW;
    for (int c = 0; c < dec_[2].out; ++c)
    {
        float sum = 0.0f;
        for (int b = 0; b < D2W; ++b)
            sum += d2_[static_cast<size_t> (c) * D2W + b];
        vadIn_[c] = sum / static_cast<float> (D2W);
    }
    float v = 0.0f;
    linear (*k_, headVad_.packed, headVad_.bias, vadIn_.data(), &v);
    out.vad = sigmoid (v);
}

void TsnModel::runSmoother (ModelOutputs& out)
{
    const int B = arch_.nbErb, H = smootherGru_.hidden;
    std::copy (gRaw_.begin(), gRaw_.end(), smootherIn_.begin());
    std::copy (prevGains_.begin(), prevGains_.end(), smootherIn_.begin() + B);
    linear (*k_, smootherGru_.ih, smootherGru_.biasIh, smootherIn_.data(), smootherXg_.data());
    k_->gruCell (
        smootherGru_.hh, smootherGru_.biasHh, smootherXg_.data(), smootherState_.data(), smootherNext_.data(), H);
    std::swap (smootherState_, smootherNext_);
    linear (*k_, smootherLin_.packed, smootherLin_.bias, smootherState_.data(), smootherOut_.data());
    for (int b = 0; b < B; ++b)
    {
        const float beta = std::min (settings_.betaMax, std::max (0.0f, sigmoid (smootherOut_[b])));
        out.beta[b] = beta;
        out.gains[b] = (1.0f - beta) * gRaw_[b] + beta * prevGains_[b];
    }
    std::copy (out.gains.begin(), out.gains.end(), prevGains_.begin());
}

} // namespace tsr
