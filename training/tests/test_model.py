"""The PyTorch network against the runtime's fixed rules: tensor names and counts, framing,
ERB layout, level normaliser, sequence/streaming equality, gain mapping and export round trip."""
import unittest

import numpy as np
import torch

from training import tsnw
from training.checkpoint import blob_from_model, model_from_blob
from training.widen import widen_core
from training.tsnmodel import (GainMapper, TsnModel, band32_layout, erb_widths, istft,  # noqa: E402
                      level_normaliser, stft)

torch.set_num_threads(1)


class Architecture(unittest.TestCase):
    def test_tensor_names_and_counts_match_the_runtime_binding(self):
        sd = TsnModel().state_dict()
        self.assertEqual(len(sd), 98)
        self.assertEqual(sum(v.numel() for v in sd.values()), 590562)
        H, D = 112, 96
        expect = {"meta.cfg_floats": 10, "erb_fe.fb_t": 481 * 64, "enc_erb.1.conv.weight": 1152,
                  "enc_lf.0.conv.weight": 320, "fusion.weight": 4480, "film.heads.2.bias": 160,
                  "core.1.inter.gru.weight_hh_l0": 3 * H * H, "core.0.intra_proj.weight": 2 * H * 80,
                  "df_h2.weight": D * 160, "dec.0.conv.conv.weight": 16128,
                  "dec.2.conv.act.weight": 16, "head_comp.weight": 48, "head_vad.weight": 16,
                  "smoother.gru.gru.weight_ih_l0": 3 * 64 * 128, "smoother.lin.weight": 64 * 64}
        for name, count in expect.items():
            self.assertEqual(sd[name].numel(), count, name)

    def test_export_has_runtime_size_and_round_trips(self):
        torch.manual_seed(1)
        m = TsnModel()
        blob = blob_from_model(m)
        self.assertEqual(len(blob), 2366301)
        parsed = tsnw.read_blob(blob)
        self.assertEqual(parsed["preset"], "df256_h112")
        self.assertEqual(parsed["constants"], [256, 5, 64, 112, 16, 2, 80, 64, 96, 481])
        self.assertEqual(next(iter(parsed["tensors"])), "meta.cfg_floats")
        m2 = model_from_blob(blob)
        for k, v in m.state_dict().items():
            self.assertTrue(torch.equal(v, m2.state_dict()[k]), k)


class Framing(unittest.TestCase):
    def test_32_band_layout_matches_the_runtime(self):
        self.assertEqual(erb_widths(32, 2), [2] * 13 + [5, 5, 7, 7, 8, 10, 12, 13, 15, 18, 20, 24, 28,
                                                        31, 37, 42, 50, 56, 67])
        start, size = band32_layout()
        self.assertEqual(start[-1], 481)

    def test_impulse_spectrum_scaling_and_reconstruction(self):
        x = np.zeros(4800, np.float32)
        x[480 + 480] = 1.0        # sample 0 of hop 2's window second half -> window index 480
        X = stft(x)
        from training.tsnmodel import WINDOW
        np.testing.assert_allclose(np.abs(X[2]), WINDOW[480] / 960, rtol=1e-5)
        rng = np.random.default_rng(0)
        y = rng.standard_normal(48000).astype(np.float32)
        np.testing.assert_allclose(istft(stft(y))[:47520], y[:47520], atol=1e-4)

    def test_level_normaliser_silence_and_quiet_tone(self):
        _, pt = level_normaliser(np.full(480 * 60, 1e-4, np.float32))
        self.assertTrue(pt.all())
        t = np.arange(480 * 400) / 48000
        tone = (np.sqrt(2) * 7e-4 * np.sin(2 * np.pi * 1000 * t)).astype(np.float32)
        g, pt = level_normaliser(tone)
        self.assertAlmostEqual(float(g[-1]), 0.001 / 7e-4, places=2)
        self.assertLessEqual(float(g.max()), 100.0)
        late = np.zeros(480 * 3, np.float32)
        late[480 + 100:] = 0.1      # after silence, a hop whose signal starts at sample 100
        _, pt = level_normaliser(late)
        self.assertEqual(list(pt), [True, True, False])


class Network(unittest.TestCase):
    def test_streaming_equals_sequence(self):
        torch.manual_seed(3)
        m = TsnModel().eval()
        for p in m.parameters():
            p.data.add_(0.05 * torch.randn_like(p))
        B, T = 2, 9
        xr, xi = 0.01 * torch.randn(B, T, 481), 0.01 * torch.randn(B, T, 481)
        c = torch.tensor([[1, 1.0, .5, .5], [1, 2.0, .5, .5]])
        with torch.no_grad():
            seq = m(xr, xi, c)
            st = m.initial_state(B)
            steps = [m.step(xr[:, n], xi[:, n], c, st) for n in range(T)]
        for k, v in seq.items():
            np.testing.assert_allclose(torch.stack([s[k] for s in steps], 1).numpy(), v.numpy(),
                                       atol=2e-6, err_msg=k)

    def test_widened_core_computes_the_same_and_learns(self):
        torch.manual_seed(5)
        m = TsnModel().eval()
        for p in m.parameters():
            p.data.add_(0.05 * torch.randn_like(p))
        wide = TsnModel(core_hidden=144).eval()
        wide.load_state_dict(widen_core(m.state_dict(), 112, 144, 2, seed=1))
        B, T = 2, 7
        xr, xi = 0.01 * torch.randn(B, T, 481), 0.01 * torch.randn(B, T, 481)
        c = torch.tensor([[1, 1.0, .5, .5], [1, 2.0, .5, .5]])
        with torch.no_grad():
            a, b = m(xr, xi, c), wide(xr, xi, c)
        for k, v in a.items():
            np.testing.assert_allclose(b[k].numpy(), v.numpy(), atol=2e-6, err_msg=k)
        # The new units feed nothing yet, but their projection columns get a gradient.
        out = wide(xr, xi, c)
        sum(v.float().square().mean() for v in out.values()).backward()
        for b_ in range(2):
            g = wide.core[b_].inter_proj.weight.grad
            self.assertGreater(float(g[:, 112:].abs().max()), 0.0)
            g = wide.core[b_].intra_proj.weight.grad
            self.assertGreater(float(g[:, 144 + 112:].abs().max()), 0.0)
        self.assertEqual(tsnw.read_blob(blob_from_model(wide))["preset"], "df256_h144")
        with self.assertRaises(ValueError):
            widen_core(wide.state_dict(), 144, 112, 2)

    def test_gain_mapping(self):
        m = TsnModel().eval()
        gm = GainMapper(m.erb_fe.fb_t)
        B, T = 1, 4
        xr, xi = torch.randn(B, T, 481), torch.randn(B, T, 481)
        df = torch.zeros(B, T, 256, 5, 2)
        df[..., 0, 0] = 1.0                    # identity filter: ratio 1
        out = dict(df=df, gains=torch.full((B, T, 64), 0.5))
        g, _ = gm(out, xr, xi, xr, xi)
        np.testing.assert_allclose(g[..., :256].numpy(), 1.0, atol=1e-5)
        np.testing.assert_allclose(g[..., 256:].numpy(), 0.5, atol=1e-5)
        df[..., 0, 0] = 3.0                    # the runtime never boosts
        self.assertLessEqual(float(gm(out, xr, xi, xr, xi)[0].max()), 1.0)


if __name__ == "__main__":
    unittest.main()
