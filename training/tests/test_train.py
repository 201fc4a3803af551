"""Loss details that decide what the network learns (bandwidth mask, gain delay, gate term), and the
training loop's learning-rate schedule, gradient clipping and validation statistics."""
import math
import unittest

import numpy as np
import scipy.signal
import torch

from training.train import (MID_BANDS, GradClipper, WeightAverage, delayed, gate_term, kind_table, learning_rate,
                            loss_terms, paired_difference)
from training.tsnmodel import CrossoverEngine, GainMapper, TsnModel, band32_layout, cap_at_one, crossover_response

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

    def test_engine_band_gains_follow_the_band_rule_of_the_audio_path(self):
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
            g = mapper.engine_band_gains(out, b["xr"], b["xi"], b["nr"], b["ni"], (yr, yi))
            g32 = mapper.band_gains(out["gains"], b["nr"] ** 2 + b["ni"] ** 2)
        p = b["xr"] ** 2 + b["xi"] ** 2
        for band in (3, 12, 20, 26, 27, 31):
            k0, k1 = int(start[band]), int(start[band + 1])
            if k1 <= 256:
                want = torch.sqrt((p[..., k0:k1] * scale[k0:k1] ** 2).sum(-1) / p[..., k0:k1].sum(-1)).clamp(max=1)
            else:
                want = g32[..., band].clamp(max=1)
            torch.testing.assert_close(g[..., band], want, rtol=1e-4, atol=1e-6, msg=f"band {band}")
        self.assertTrue(torch.all(g[..., 20] == 1.0))

    def test_engine_term_changes_the_loss_only_when_weighted(self):
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b = batch(24000.0, seed=4)
        with torch.no_grad():
            l0, parts, _ = loss_terms(model, mapper, b, 2)
            l1, _, (_, _, ge) = loss_terms(model, mapper, b, 2, engine=CrossoverEngine(), engine_weight=1.0)
        self.assertEqual(parts["emag"], 0.0)
        self.assertGreater(float(l1), float(l0))
        self.assertEqual(ge[0].shape, b["xr"].shape)

    def test_late_reverb_term_follows_the_dereverb_amount_and_the_gains(self):
        """The late tail the gains pass costs nothing at amount 0 (keep the room), costs at amount 1,
        and shrinks with the tail that is left."""
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b = batch(24000.0, seed=6)
        b["late"] = torch.rand(2, 6, 481, generator=torch.Generator().manual_seed(7)) * 0.01
        late = {}
        with torch.no_grad():
            for amount in (0.0, 1.0):
                b["controls"][:, 1] = 1.0 + amount
                _, parts, _ = loss_terms(model, mapper, b, 2, late_weight=1.0)
                late[amount] = parts["late"]
            self.assertEqual(late[0.0], 0.0)
            self.assertGreater(late[1.0], 0.0)
            b["late"] *= 0.1                  # a tenth of the tail left: (0.1^2)^0.3 of the cost
            _, parts, _ = loss_terms(model, mapper, b, 2, late_weight=1.0)
        self.assertAlmostEqual(parts["late"] / late[1.0], 0.01 ** 0.3, delta=0.02)

    def test_hops_passed_through_in_silence_keep_unity_gain(self):
        """The engine does not run the network on silent hops and applies unity there; the loss
        sees the same, two hops late, on the per-bin and the engine path, and only on those hops."""
        model = TsnModel().eval()
        mapper = GainMapper(model.erb_fe.fb_t)
        b = batch(24000.0, seed=8)
        b["sr"] *= 0.1                        # the network has something to remove
        held = torch.zeros(2, 6, dtype=torch.bool)
        held[0, 1:3] = True
        with torch.no_grad():
            _, _, (g_free, _, ge_free) = loss_terms(model, mapper, b, 2, engine=CrossoverEngine(),
                                                     engine_weight=1.0)
            b["passthrough"] = held
            _, _, (g, g_now, ge) = loss_terms(model, mapper, b, 2, engine=CrossoverEngine(), engine_weight=1.0)
        self.assertTrue(torch.all(g_now[0, 1:3] == 1.0))
        self.assertTrue(torch.all(g[0, 3:5] == 1.0))
        torch.testing.assert_close(g[1], g_free[1])
        torch.testing.assert_close(g[0, :3], g_free[0, :3])
        self.assertLess(float(g_free[0, 3:5].min()), 1.0)
        # the engine model (with its release) takes the unity gains from the same hop on
        torch.testing.assert_close(ge[0][1], ge_free[0][1])
        torch.testing.assert_close(ge[0][0, :3], ge_free[0][0, :3])
        self.assertGreater(float((ge[0][0, 3] - ge_free[0][0, 3]).abs().max()), 1e-4)

    def test_gate_term_asks_for_open_middle_bands_only_where_speech_fills_them(self):
        mapper = GainMapper(TsnModel().erb_fe.fb_t)
        b = batch(24000.0, seed=9)
        b["sr"], b["si"] = b["xr"].clone(), b["xi"].clone()     # speech fills every band
        b["vad"] = torch.ones(2, 6)
        g32 = torch.full((2, 6, 32), 0.95)
        g32[0, 2, MID_BANDS] = 0.55                                # one hop the gate would miss
        self.assertAlmostEqual(float(gate_term(g32, b, mapper)), 0.3 ** 2 / 12, places=6)
        g32[0, 2, :] = 0.95
        g32[..., :6] = 0.1                                       # bands outside the middle do not count
        self.assertEqual(float(gate_term(g32, b, mapper)), 0.0)
        g32[...] = 0.5
        b["vad"][...] = 0.0                                      # no speech: nothing asked
        self.assertEqual(float(gate_term(g32, b, mapper)), 0.0)
        b["vad"][...] = 1.0
        b["sr"] *= 0.5                                           # speech at half the mixture: not asked either
        b["si"] *= 0.5
        self.assertEqual(float(gate_term(g32, b, mapper)), 0.0)

    def test_gate_term_counts_only_nearly_clean_mixtures_when_they_are_marked(self):
        mapper = GainMapper(TsnModel().erb_fe.fb_t)
        b = batch(24000.0, seed=9)
        b["sr"], b["si"] = b["xr"].clone(), b["xi"].clone()
        b["vad"] = torch.ones(2, 6)
        g32 = torch.full((2, 6, 32), 0.95)
        g32[1, :, MID_BANDS] = 0.55                                # the second mixture keeps its bands low
        b["clean"] = torch.tensor([True, False])
        self.assertEqual(float(gate_term(g32, b, mapper)), 0.0)     # ... but it is a noisy one
        b["clean"] = torch.tensor([False, True])
        self.assertAlmostEqual(float(gate_term(g32, b, mapper)), 0.3 ** 2, places=6)


class CrossoverModel(unittest.TestCase):
    """The STFT-domain model of the zero-latency LOW CPU engine."""

    def test_equal_gains_pass_the_signal_unchanged(self):
        h = crossover_response()
        np.testing.assert_allclose(h.sum(axis=0), np.ones(481), atol=1e-12)
        re, im = CrossoverEngine()(torch.full((1, 3, 32), 0.25))
        torch.testing.assert_close(re, torch.full_like(re, 0.25), atol=1e-6, rtol=0)
        torch.testing.assert_close(im, torch.zeros_like(im), atol=1e-6, rtol=0)

    def test_responses_match_the_engines_difference_equation(self):
        """Steady sines through the engine's recursion (v = a (x + x1) - b y1 per crossover, output
        g31 x + sum (g_i - g_i+1) v_i) agree with the modelled complex gain at their bins."""
        start, _ = band32_layout()
        gains = np.random.default_rng(1).uniform(0.05, 1.0, 32)
        h = crossover_response()
        fs = 48000.0
        for k in (3, 40, 130, 300):
            n = np.arange(48000)
            x = np.cos(2 * np.pi * k * 50.0 * n / fs)
            y = gains[31] * x
            for i in range(31):
                fc = min(max(start[i + 1] * 50.0, 20.0), 0.45 * fs)
                g = np.tan(np.pi * fc / fs)
                a, bb = g / (1 + g), (g - 1) / (g + 1)
                v = scipy.signal.lfilter([a, a], [1.0, bb], x)
                y = y + (gains[i] - gains[i + 1]) * v
            want = (gains @ h)[k]
            tail = slice(24000, 48000)
            ref = np.abs(want) * np.cos(2 * np.pi * k * 50.0 * n[tail] / fs + np.angle(want))
            np.testing.assert_allclose(y[tail], ref, atol=1e-6, err_msg=f"bin {k}")

    def test_gains_fall_at_once_and_rise_with_the_release(self):
        eng = CrossoverEngine(release_ms=8.0)
        g = torch.tensor([0.1, 1.0, 1.0, 1.0, 0.5]).reshape(1, 5, 1)
        m = eng.glide(g)[0, :, 0]
        self.assertAlmostEqual(float(m[0]), 0.1, places=6)          # a fall is immediate
        self.assertAlmostEqual(float(m[1]), 1 - 0.9 * 0.8 * (1 - math.exp(-1.25)), places=5)
        self.assertLess(float(m[1]), float(m[2]))
        self.assertLess(float(m[2]), 1.0)
        self.assertAlmostEqual(float(m[4]), 0.5, places=6)

    def test_gain_delay_shifts_in_time_and_starts_at_unity(self):
        g = torch.arange(1, 6, dtype=torch.float32).reshape(1, 5, 1)
        self.assertEqual(delayed(g, 2)[0, :, 0].tolist(), [1, 1, 1, 2, 3])
        self.assertTrue(torch.equal(delayed(g, 0), g))


if __name__ == "__main__":
    unittest.main()


class WeightAverageTest(unittest.TestCase):
    def test_average_follows_the_parameters_and_keeps_the_constants(self):
        model = TsnModel()
        avg = WeightAverage(model, 0.75)
        first = {k: p.detach().clone() for k, p in model.named_parameters()}
        with torch.no_grad():
            for p in model.parameters():
                p.add_(1.0)
        avg.update(model)
        sd = avg.state_dict(model)
        for k, p in first.items():
            torch.testing.assert_close(sd[k], p + 0.25)
        buffers = {k: v for k, v in model.state_dict().items() if k not in first}
        self.assertTrue(buffers)
        for k, b in buffers.items():
            self.assertTrue(torch.equal(sd[k], b), k)   # bit for bit: they are exported as they are
        # the averaged weights load into a fresh model, and the average does not alias the model
        TsnModel().load_state_dict(sd)
        with torch.no_grad():
            next(model.parameters()).add_(5.0)
        k0 = next(iter(first))
        torch.testing.assert_close(avg.shadow[k0], first[k0] + 0.25)


class Schedule(unittest.TestCase):
    def test_rate_counts_the_runs_own_steps(self):
        half, lr = 1000, 2e-3
        rate = lambda **st: learning_rate(st, lr, half)
        self.assertAlmostEqual(rate(step=0), lr / 300)                     # warm-up from the first step
        for k in (0, 150, 299, 300, 2500):
            # a new run on another run's weights follows the schedule of a run from scratch ...
            self.assertAlmostEqual(rate(step=4900 + k, start_step=4900), rate(step=k), msg=k)
        # ... it does not start where the other run's step count left the rate (a quarter of it)
        self.assertGreater(rate(step=5200, start_step=4900), 3 * rate(step=5200))
        # a resumed run continues its own schedule: one half-life later, half the rate; then the floor
        self.assertAlmostEqual(rate(step=5200 + half, start_step=4900), rate(step=5200, start_step=4900) / 2)
        self.assertAlmostEqual(rate(step=4900 + 20 * half, start_step=4900), lr / 10)


class Clipping(unittest.TestCase):
    def test_clips_outlier_batches_only(self):
        param = torch.nn.Parameter(torch.zeros(4))
        clipper = GradClipper(factor=3.0, warmup=5)
        rng = np.random.default_rng(0)

        def step(scale):
            param.grad = torch.tensor(rng.standard_normal(4), dtype=torch.float32) * scale
            norm = clipper([param])
            return norm, float(param.grad.norm())

        for _ in range(200):                    # typical norms around 0.02 (well below the old fixed 1.0)
            norm, after = step(0.01)
            self.assertAlmostEqual(norm, after, places=6)
        self.assertEqual(clipper.clipped, 0)
        limit = clipper.threshold()
        self.assertTrue(0.03 < limit < 0.15, limit)
        norm, after = step(1.0)                 # a spike fifty times the usual size
        self.assertGreater(norm, limit)
        self.assertAlmostEqual(after, limit, places=5)
        self.assertEqual(clipper.clipped, 1)
        self.assertLess(clipper.threshold(), 1.1 * limit)   # one spike barely moves the typical value
        for _ in range(300):                    # gradients that shrink tenfold: the limit follows
            step(0.001)
        self.assertLess(clipper.threshold(), limit / 5)


class ValidationFigures(unittest.TestCase):
    def test_paired_standard_error_sees_a_small_consistent_gain(self):
        rng = np.random.default_rng(1)
        base = rng.normal(2.0, 3.0, 96)                        # clips differ by several dB
        better = base + 0.05 + rng.normal(0, 0.02, 96)         # every clip gains about 0.05 dB
        m, se = paired_difference(better, base)
        self.assertAlmostEqual(m, 0.05, delta=0.01)
        self.assertLess(se, 0.005)                             # unpaired it would be about 0.4 dB
        self.assertLess(abs(paired_difference(base, base)[0]), 1e-12)

    def test_kind_table_averages_each_noise_group(self):
        clips = dict(engine=[1.0, 3.0, 5.0, 7.0], noise_db=[2.0, 2.0, 4.0, 4.0], kind=[0, 1, 0, 1])
        t = kind_table(clips)
        self.assertEqual(t["all"], dict(engine=4.0, noise_db=3.0, n=4))
        self.assertEqual(t["rec"], dict(engine=3.0, noise_db=3.0, n=2))
        self.assertEqual(t["babble"], dict(engine=5.0, noise_db=3.0, n=2))
        self.assertNotIn("wind", t)
