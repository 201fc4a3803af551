"""Loss details that decide what the network learns: the bandwidth mask and the gain delay."""
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from train import delayed, loss_terms  # noqa: E402
from tsnmodel import GainMapper, TsnModel, band32_layout, cap_at_one  # noqa: E402

torch.set_num_threads(1)


def batch(bw, seed=0):
    g = torch.Generator().manual_seed(seed)
    r = lambda *s: torch.randn(*s, generator=g) * 0.01
    B, T = 2, 6
    return dict(nr=r(B, T, 481), ni=r(B, T, 481), xr=r(B, T, 481), xi=r(B, T, 481),
                sr=r(B, T, 481), si=r(B, T, 481), g_erb=torch.rand(B, T, 64, generator=g),
                p_speech=torch.rand(B, T, 64, generator=g), p_feedback=torch.rand(B, T, 64, generator=g),
                comp=torch.rand(B, T, 64, 3, generator=g), vad=torch.rand(B, T, generator=g),
                bw=torch.tensor([bw, bw]), controls=torch.ones(B, 4))


class Loss(unittest.TestCase):
    def test_targets_above_the_clip_bandwidth_do_not_count(self):
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b1 = batch(4000.0)
        b2 = {k: v.clone() for k, v in b1.items()}
        b2["sr"][..., 90:] *= 5.0            # bins above 4.5 kHz
        b2["g_erb"][..., 40:] = 1 - b2["g_erb"][..., 40:]
        with torch.no_grad():
            l1, _, _ = loss_terms(model, mapper, b1, 2)
            l2, _, _ = loss_terms(model, mapper, b2, 2)
            b2["sr"][..., 10] *= 5.0         # a bin inside the band does count
            l3, _, _ = loss_terms(model, mapper, b2, 2)
        self.assertAlmostEqual(float(l1), float(l2), places=6)
        self.assertNotAlmostEqual(float(l1), float(l3), places=4)

    def test_capped_ratio_can_still_learn_to_attenuate(self):
        r = torch.tensor([0.5, 2.0, 2.0], requires_grad=True)
        g = cap_at_one(r)
        self.assertEqual(g.tolist(), [0.5, 1.0, 1.0])
        # loss wants element 1 lower (gradient > 0) and element 2 higher (gradient < 0)
        (g * torch.tensor([1.0, 1.0, -1.0])).sum().backward()
        self.assertEqual(r.grad.tolist(), [1.0, 1.0, 0.0])

    def test_band_engine_gains_follow_the_band_rule_of_the_audio_path(self):
        """Bands wholly below bin 256 take sqrt(sum |DF|^2 / sum |X|^2) capped at 1, whatever the
        per-bin ratios are; the bands from 256 up take the network's band gains."""
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b = batch(24000.0, seed=3)
        start, size = band32_layout()
        scale = torch.rand(481, generator=torch.Generator().manual_seed(5)) * 1.5
        scale[start[20]:start[21]] = 3.0                      # a band the deep filter boosts
        yr, yi = b["xr"][..., :256] * scale[:256], b["xi"][..., :256] * scale[:256]
        with torch.no_grad():
            out = model(b["nr"], b["ni"], b["controls"])
            g = mapper.band_engine_gains(out, b["xr"], b["xi"], b["nr"], b["ni"], (yr, yi))
            g32 = mapper.band_gains(out["gains"], b["nr"] ** 2 + b["ni"] ** 2)
        p = b["xr"] ** 2 + b["xi"] ** 2
        for band in (3, 12, 20, 26, 27, 31):
            k0, k1 = int(start[band]), int(start[band + 1])
            if k1 <= 256:
                want = torch.sqrt((p[..., k0:k1] * scale[k0:k1] ** 2).sum(-1) / p[..., k0:k1].sum(-1)).clamp(max=1)
            else:
                want = g32[..., band].clamp(max=1)
            for k in (k0, k1 - 1):
                torch.testing.assert_close(g[..., k], want, rtol=1e-4, atol=1e-6, msg=f"band {band} bin {k}")
        self.assertTrue(torch.all(g[..., start[20]:start[21]] == 1.0))

    def test_band_term_changes_the_loss_only_when_weighted(self):
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b = batch(24000.0, seed=4)
        with torch.no_grad():
            l0, parts, _ = loss_terms(model, mapper, b, 2, band_weight=0.0)
            l1, _, _ = loss_terms(model, mapper, b, 2, band_weight=1.0)
        self.assertEqual(parts["bmag"], 0.0)
        self.assertGreater(float(l1), float(l0))

    def test_gain_delay_shifts_in_time_and_starts_at_unity(self):
        g = torch.arange(1, 6, dtype=torch.float32).reshape(1, 5, 1)
        self.assertEqual(delayed(g, 2)[0, :, 0].tolist(), [1, 1, 1, 2, 3])
        self.assertTrue(torch.equal(delayed(g, 0), g))


if __name__ == "__main__":
    unittest.main()
