#pragma once
// A tensor store holding a complete voice network with random weights, for
// tests and benchmarks of the binding and the forward pass. The names and
// element counts are written out here from the network's layer list, not taken
// from the binding code, so a binding that asks for the wrong name or count
// fails against it. Header-only so that the benchmarks can use it as well.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/PendingTensorStore.h"

namespace tsr::testing {

// The architecture constants the container may choose; the others are frozen.
struct NetworkShape {
    int coreHidden = 112;    // A3
    int coreBlocks = 2;      // A5
    int smootherHidden = 64; // A7
    int dfHidden = 96;       // A8
};

struct TensorSpec {
    std::string name;
    size_t count;
};

// Every tensor of the network, in binding order.
inline std::vector<TensorSpec> networkTensors(const NetworkShape& s) {
    const size_t H = s.coreHidden, C = 80;
    std::vector<TensorSpec> t;
    auto add = [&t](std::string name, size_t count) { t.push_back({std::move(name), count}); };
    auto conv = [&add](const std::string& conv, const std::string& act, size_t weights, size_t out) {
        add(conv + ".weight", weights);
        add(conv + ".bias", out);
        if (!act.empty()) add(act, out);
    };
    add("meta.cfg_floats", 10);
    add("erb_fe.fb_t", 481 * 64);
    conv("enc_erb.0.conv", "enc_erb.0.act.weight", 16 * 1 * 2 * 3, 16);
    conv("enc_erb.1.conv", "enc_erb.1.act.weight", 24 * 8 * 2 * 3, 24);
    conv("enc_erb.2.conv", "enc_erb.2.act.weight", 32 * 12 * 2 * 3, 32);
    conv("enc_lf.0.conv", "enc_lf.0.act.weight", 16 * 2 * 2 * 5, 16);
    conv("enc_lf.1.conv", "enc_lf.1.act.weight", 24 * 8 * 2 * 5, 24);
    conv("fusion", "fusion_act.weight", 80 * 56, 80);
    add("film.trunk.0.bias", 32);
    add("film.trunk.0.weight", 32 * 4);
    for (int i = 0; i <= s.coreBlocks; ++i) {
        add("film.heads." + std::to_string(i) + ".bias", 160);
        add("film.heads." + std::to_string(i) + ".weight", 160 * 32);
    }
    for (int b = 0; b < s.coreBlocks; ++b) {
        const std::string p = "core." + std::to_string(b) + ".";
        for (const char* gru : {"intra_fwd.gru", "intra_bwd.gru", "inter.gru"}) {
            add(p + gru + ".weight_ih_l0", 3 * H * C);
            add(p + gru + ".weight_hh_l0", 3 * H * H);
            add(p + gru + ".bias_ih_l0", 3 * H);
            add(p + gru + ".bias_hh_l0", 3 * H);
        }
        add(p + "intra_proj.weight", C * 2 * H);
        add(p + "intra_proj.bias", C);
        add(p + "inter_proj.weight", C * H);
        add(p + "inter_proj.bias", C);
        for (const char* ln : {"intra_ln.weight", "intra_ln.bias", "inter_ln.weight", "inter_ln.bias"})
            add(p + ln, C);
    }
    add("df_h1.weight", static_cast<size_t>(s.dfHidden) * C);
    add("df_h1.bias", s.dfHidden);
    add("df_act.weight", 1);
    add("df_h2.weight", static_cast<size_t>(s.dfHidden) * 160);
    add("df_h2.bias", 160);
    conv("dec.0.conv.conv", "dec.0.conv.act.weight", 48 * 56 * 2 * 3, 48);
    conv("dec.1.conv.conv", "dec.1.conv.act.weight", 32 * 24 * 2 * 3, 32);
    conv("dec.2.conv.conv", "dec.2.conv.act.weight", 16 * 16 * 2 * 3, 16);
    conv("head_gain", "", 16, 1);
    conv("head_pspeech", "", 16, 1);
    conv("head_pfeedback", "", 16, 1);
    conv("head_comp", "", 48, 3);
    add("head_vad.weight", 16);
    add("head_vad.bias", 1);
    const size_t S = s.smootherHidden;
    add("smoother.gru.gru.weight_ih_l0", 3 * S * 128);
    add("smoother.gru.gru.weight_hh_l0", 3 * S * S);
    add("smoother.gru.gru.bias_ih_l0", 3 * S);
    add("smoother.gru.gru.bias_hh_l0", 3 * S);
    add("smoother.lin.weight", 64 * S);
    add("smoother.lin.bias", 64);
    return t;
}

// Feature and smoother settings of the random network (meta.cfg_floats).
inline std::vector<float> randomNetworkSettings() {
    return {0.0f, 0.0f, 0.0f, 0.0f, 40.0f, 0.3f, -60.0f, 0.001f, 0.9f, 0.99f};
}

// Fills store with a container header (magic TSNW, the frozen constants and
// the shape) and random weights: small signed values, non-negative band
// weights, PReLU slopes 0.25, layer-norm scales around 1.
inline void fillRandomNetwork(TensorStore& store, const NetworkShape& s = {}, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> weight(-0.15f, 0.15f), band(0.0f, 0.1f), scale(0.8f, 1.2f);
    store.tensors.clear();
    store.magic = "TSNW";
    store.presetName = "random";
    store.headerConstants = {256, 5, 64, s.coreHidden, 16, s.coreBlocks, 80, s.smootherHidden, s.dfHidden, 481};
    for (const TensorSpec& spec : networkTensors(s)) {
        Tensor t;
        t.shape = {static_cast<int32_t>(spec.count)};
        t.data.resize(spec.count);
        const std::string& n = spec.name;
        const bool isSlope = n.find("act.weight") != std::string::npos;
        const bool isNormScale = n.find("_ln.weight") != std::string::npos;
        for (float& v : t.data)
            v = isSlope ? 0.25f : isNormScale ? scale(rng) : n == "erb_fe.fb_t" ? band(rng) : weight(rng);
        if (n == "meta.cfg_floats") t.data = randomNetworkSettings();
        store.tensors.emplace(n, std::move(t));
    }
}

} // namespace tsr::testing
