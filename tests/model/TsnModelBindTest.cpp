// Architecture checks and tensor binding of the voice network.
#include <gtest/gtest.h>

#include <functional>

#include "model/TsnModel.h"
#include "support/NetworkStore.h"

namespace tsr
{
namespace
{

using test::ArchitectureOptions;
using test::loadNetworkStore;

// One damage case: a label, a change applied to a freshly loaded valid store, and the exact error
// text the bind must report.
struct BindFailure
{
    const char* what;
    std::function<void (TensorStore&)> damage;
    std::string message;
};

// Resizing keeps the tensor's name but changes its element count, so the bind reports a wrong size
// rather than a missing tensor.
void resizeTensor (TensorStore& s, const std::string& name, size_t n) { s.tensors.at (name).data.resize (n); }

// Header constants that claim a larger core than the tensors hold.
void claimCoreHidden128 (TensorStore& s) { s.headerConstants[3] = 128; }

TEST (TsnModelBind, EachDamagedStoreFailsWithItsMessage)
{
    // From the case labels, the header constant indices are: 0 df_bins, 1 df_order, 2 nb_erb, 3
    // core_hidden, 4 core_width, 5 core_blocks, 6 core_channels, 7 smoother_hidden, 8 df_hidden, 9
    // nb_freqs. A core_blocks of -1 is stored as 0xFFFFFFFF and must be rejected like 0. A
    // core_hidden of 0x7fffffff gets through the constant check and is reported by the first core
    // size check.
    const std::vector<BindFailure> cases = {
        { "TSNT container", [] (TensorStore& s) { s.magic = "TSNT"; }, "kein Gewichts-Blob (TSNW erwartet)" },
        { "TSNT checked before the constants",
          [] (TensorStore& s)
          {
              // With both faults present, the container magic is reported and df_bins 1 is not, so
              // the magic is checked before the constants.
              s.magic = "TSNT";
              s.headerConstants[0] = 1;
          },
          "kein Gewichts-Blob (TSNW erwartet)" },
        { "df_bins 128",
          [] (TensorStore& s) { s.headerConstants[0] = 128; },
          "df_bins != 256 (Architektur ist eingefroren)" },
        { "df_order 4",
          [] (TensorStore& s) { s.headerConstants[1] = 4; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "nb_erb 32",
          [] (TensorStore& s) { s.headerConstants[2] = 32; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "core_width 8",
          [] (TensorStore& s) { s.headerConstants[4] = 8; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "core_blocks 0",
          [] (TensorStore& s) { s.headerConstants[5] = 0; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "core_blocks 0xFFFFFFFF",
          [] (TensorStore& s) { s.headerConstants[5] = -1; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "core_channels 64",
          [] (TensorStore& s) { s.headerConstants[6] = 64; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "nb_freqs 480",
          [] (TensorStore& s) { s.headerConstants[9] = 480; },
          "unerwartete Architektur-Konstanten im Blob" },
        { "empty store", [] (TensorStore& s) { s.tensors.clear(); }, "Tensor fehlt im Blob: meta.cfg_floats" },
        { "cfg of 9 floats",
          [] (TensorStore& s) { resizeTensor (s, "meta.cfg_floats", 9); },
          "meta.cfg_floats zu klein" },
        { "band weights short",
          [] (TensorStore& s) { resizeTensor (s, "erb_fe.fb_t", 481 * 64 - 1); },
          "Tensor-Groesse falsch: erb_fe.fb_t" },
        { "encoder bias missing",
          [] (TensorStore& s) { s.tensors.erase ("enc_lf.1.conv.bias"); },
          "Tensor fehlt im Blob: enc_lf.1.conv.bias" },
        { "too few PReLU slopes",
          [] (TensorStore& s) { resizeTensor (s, "enc_erb.1.act.weight", 23); },
          "Tensor-Groesse falsch: enc_erb.1.act.weight" },
        { "no deep-filter slope",
          [] (TensorStore& s) { resizeTensor (s, "df_act.weight", 0); },
          "Tensor-Groesse falsch: df_act.weight" },
        { "FiLM trunk weight for another width",
          [] (TensorStore& s) { resizeTensor (s, "film.trunk.0.weight", 4 * 31); },
          "Tensor-Groesse falsch: film.trunk.0.weight" },
        { "FiLM head not 2 x core channels",
          [] (TensorStore& s) { resizeTensor (s, "film.heads.1.bias", 150); },
          "Tensor-Groesse falsch: film.heads.1.bias" },
        { "last FiLM head missing",
          [] (TensorStore& s) { s.tensors.erase ("film.heads.2.weight"); },
          "Tensor fehlt im Blob: film.heads.2.weight" },
        { "header claims core_hidden 128",
          claimCoreHidden128,
          "Tensor-Groesse falsch: core.0.intra_fwd.gru.weight_ih_l0" },
        { "header claims a huge core_hidden",
          [] (TensorStore& s) { s.headerConstants[3] = 0x7fffffff; },
          "Tensor-Groesse falsch: core.0.intra_fwd.gru.weight_ih_l0" },
        { "inter norm bias missing",
          [] (TensorStore& s) { s.tensors.erase ("core.1.inter_ln.bias"); },
          "Tensor fehlt im Blob: core.1.inter_ln.bias" },
        { "header claims df_hidden 64",
          [] (TensorStore& s) { s.headerConstants[8] = 64; },
          "Tensor-Groesse falsch: df_h1.weight" },
        { "decoder slopes missing",
          [] (TensorStore& s) { s.tensors.erase ("dec.2.conv.act.weight"); },
          "Tensor fehlt im Blob: dec.2.conv.act.weight" },
        { "comp head sized for one channel",
          [] (TensorStore& s) { resizeTensor (s, "head_comp.weight", 16); },
          "Tensor-Groesse falsch: head_comp.weight" },
        { "header claims smoother_hidden 32",
          [] (TensorStore& s) { s.headerConstants[7] = 32; },
          "Tensor-Groesse falsch: smoother.gru.gru.weight_ih_l0" },
        { "smoother output layer missing",
          [] (TensorStore& s) { s.tensors.erase ("smoother.lin.bias"); },
          "Tensor fehlt im Blob: smoother.lin.bias" },
        { "first failure in binding order wins",
          [] (TensorStore& s)
          {
              // Both tensors are missing, yet only fusion_act.weight is named. It is therefore
              // bound before head_vad.bias, and binding stops at the first failure.
              s.tensors.erase ("head_vad.bias");
              s.tensors.erase ("fusion_act.weight");
          },
          "Tensor fehlt im Blob: fusion_act.weight" },
    };
    // Each case starts from a new valid store, so earlier damage cannot carry over into later
    // cases.
    for (const BindFailure& c : cases)
    {
        SCOPED_TRACE (c.what);
        TensorStore store;
        loadNetworkStore (store);
        c.damage (store);
        // Counting the tensors before and after shows that a failed bind neither adds nor removes
        // entries in the store.
        const size_t tensorsBefore = store.tensors.size();
        TsnModel model;
        // The sentinel shows that a failure overwrites the error text.
        std::string error = "untouched";
        EXPECT_FALSE (model.checkAndBind (store, &error));
        EXPECT_EQ (error, c.message);
        EXPECT_FALSE (model.isBound());
        EXPECT_EQ (store.tensors.size(), tensorsBefore);
    }
}

// The output record sizes do not depend on the shape: 64 gains, 256 · 5 · 2 = 2560 deep-filter
// values and 64 · 3 = 192 comp values.
TEST (TsnModelBind, ShapesChosenByTheContainerBind)
{
    struct Case
    {
        const char* what;
        ArchitectureOptions shape;
    } cases[] = { { "embedded shape", {} },
                  { "core_hidden 128", { 128, 2, 64, 96 } },
                  { "three core blocks", { 112, 3, 64, 96 } },
                  { "one core block, smaller heads", { 112, 1, 32, 48 } } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        TensorStore store;
        loadNetworkStore (store, c.shape);
        TsnModel model;
        std::string error = "untouched";
        ASSERT_TRUE (model.checkAndBind (store, &error));
        // A successful bind leaves the caller's error text untouched.
        EXPECT_EQ (error, "untouched");
        EXPECT_EQ (model.arch().coreHidden, static_cast<int> (c.shape.coreHidden));
        EXPECT_EQ (model.arch().coreBlocks, static_cast<int> (c.shape.coreBlocks));
        EXPECT_EQ (model.outputs().gains.size(), 64u);
        EXPECT_EQ (model.outputs().dfCoefs.size(), 256u * 5 * 2);
        EXPECT_EQ (model.outputs().comp.size(), 64u * 3);
    }
}

TEST (TsnModelBind, ContainerWithCoreHidden128RejectsOneTensorSizedFor112)
{
    TensorStore store;
    loadNetworkStore (store, { 128, 2, 64, 96 });
    // 3 · 112 · 112 = 37632 elements fits hidden size 112, not the container's 128. One such
    // tensor in block 1 is enough for rejection.
    resizeTensor (store, "core.1.inter.gru.weight_hh_l0", 3 * 112 * 112);
    TsnModel model;
    std::string error;
    EXPECT_FALSE (model.checkAndBind (store, &error));
    EXPECT_EQ (error, "Tensor-Groesse falsch: core.1.inter.gru.weight_hh_l0");
}

TEST (TsnModelBind, ThreeCoreBlocksNeedTheFourthFilmHeadAndTheThirdBlock)
{
    TensorStore store;
    loadNetworkStore (store, { 112, 3, 64, 96 });
    // The copy keeps store intact, so its head-3 tensors can be taken for the second half of the
    // test.
    TensorStore noHead = store;
    noHead.tensors.erase ("film.heads.3.bias");
    TsnModel model;
    std::string error;
    EXPECT_FALSE (model.checkAndBind (noHead, &error));
    EXPECT_EQ (error, "Tensor fehlt im Blob: film.heads.3.bias");

    // A two-block network whose header claims three blocks.
    TensorStore twoBlocks;
    loadNetworkStore (twoBlocks);
    twoBlocks.headerConstants[5] = 3;
    // Copying head 3's tensors removes the missing head as a possible cause. The failure left to
    // report is then the absent third core block.
    twoBlocks.tensors.emplace ("film.heads.3.bias", store.tensors.at ("film.heads.3.bias"));
    twoBlocks.tensors.emplace ("film.heads.3.weight", store.tensors.at ("film.heads.3.weight"));
    EXPECT_FALSE (model.checkAndBind (twoBlocks, &error));
    EXPECT_EQ (error, "Tensor fehlt im Blob: core.2.intra_fwd.gru.weight_ih_l0");
}

TEST (TsnModelBind, SettingsComeFromCfgFloatsAndExtraValuesAreIgnored)
{
    TensorStore store;
    loadNetworkStore (store);
    // Indices 4 to 9 map to erbDivisor, lfExponent, erbMeanStart, lfMagStart, betaMax and alpha.
    // The 9s at indices 0 to 3 and 10 to 11 are not reflected in these settings. A store of only 9
    // floats is rejected by the damage cases above.
    store.tensors.at ("meta.cfg_floats").data = { 9, 9, 9, 9, 20.0f, 0.5f, -70.0f, 0.01f, 0.75f, 0.95f, 9, 9 };
    TsnModel model;
    ASSERT_TRUE (model.checkAndBind (store, nullptr));
    const ModelSettings& s = model.settings();
    EXPECT_EQ (s.erbDivisor, 20.0f);
    EXPECT_EQ (s.lfExponent, 0.5f);
    EXPECT_EQ (s.erbMeanStart, -70.0f);
    EXPECT_EQ (s.lfMagStart, 0.01f);
    EXPECT_EQ (s.betaMax, 0.75f);
    EXPECT_EQ (s.alpha, 0.95f);
}

TEST (TsnModelBind, BinNormIsTheInverseRowSumWithAFloor)
{
    TensorStore store;
    loadNetworkStore (store);
    // The tensor holds 481 rows of 64 band weights, one row per bin, so bin k's weights start at k
    // · 64.
    std::vector<float>& fb = store.tensors.at ("erb_fe.fb_t").data;
    std::fill (fb.begin() + 7 * 64, fb.begin() + 8 * 64, 0.0f); // bin 7 belongs to no band
    std::fill (fb.begin() + 8 * 64, fb.begin() + 9 * 64, 0.0f);
    fb[8 * 64 + 3] = 0.5f; // bin 8: one band with weight 0.5
    TsnModel model;
    ASSERT_TRUE (model.checkAndBind (store, nullptr));
    // A bin with no band weight gets 1e6 instead of an infinite norm.
    EXPECT_FLOAT_EQ (model.binNorm()[7], 1e6f);
    // One weight of 0.5 gives an inverse row sum of 2.
    EXPECT_FLOAT_EQ (model.binNorm()[8], 2.0f);
    float sum = 0.0f;
    for (int b = 0; b < 64; ++b)
        sum += fb[100 * 64 + b];
    EXPECT_FLOAT_EQ (model.binNorm()[100], 1.0f / sum);
    // The model's band weights point into the store's own vector, so the store must outlive the
    // binding and keep that vector unresized.
    EXPECT_EQ (model.bandWeights(), fb.data());
}

TEST (TsnModelBind, AFailedBindingUnbindsAPreviouslyBoundModel)
{
    TensorStore good, bad;
    loadNetworkStore (good);
    loadNetworkStore (bad);
    bad.tensors.erase ("head_gain.bias");
    TsnModel model;
    ASSERT_TRUE (model.checkAndBind (good, nullptr));
    std::string error;
    // Rebinding a bound model with a bad store fails, and the model is left unbound rather than
    // keeping the earlier binding.
    EXPECT_FALSE (model.checkAndBind (bad, &error));
    EXPECT_EQ (error, "Tensor fehlt im Blob: head_gain.bias");
    EXPECT_FALSE (model.isBound());
}

} // namespace
} // namespace tsr
