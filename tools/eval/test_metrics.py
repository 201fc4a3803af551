"""Checks of the evaluation helpers (run in the eval venv: out/eval-venv/bin/python -m pytest tools/eval)."""
import math
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evaluate_plugin as ev  # noqa: E402
import metrics  # noqa: E402

RNG = np.random.default_rng(7)


def _with_orthogonal_noise(ref, snr_db, seed=1):
    """ref plus noise orthogonal to the zero-mean ref, at exactly snr_db."""
    r = ref - ref.mean()
    n = np.random.default_rng(seed).standard_normal(len(ref))
    n -= n.mean()
    n -= np.dot(n, r) / np.dot(r, r) * r
    n *= math.sqrt(np.dot(r, r) / np.dot(n, n) / 10 ** (snr_db / 10))
    return ref + n


def _voiced(seconds=2.0, f0=140.0):
    """Vowel-like test signal: harmonics of a gliding f0 in syllable-sized bursts."""
    t = np.arange(int(seconds * metrics.FS)) / metrics.FS
    phase = 2 * np.pi * np.cumsum(f0 * (1 + 0.1 * np.sin(2 * np.pi * 3 * t))) / metrics.FS
    x = sum(np.sin(k * phase) / k for k in range(1, 20))
    envelope = np.clip(np.sin(2 * np.pi * 2.5 * t), 0, None) ** 2
    return (0.1 * x * envelope).astype(np.float32)


REF = RNG.standard_normal(48000)


@pytest.mark.parametrize("estimate, expected", [
    (_with_orthogonal_noise(REF, 10.0), 10.0),
    (3.0 * _with_orthogonal_noise(REF, 10.0), 10.0),           # scale does not matter
    (_with_orthogonal_noise(REF, -5.0) + 0.7, -5.0),           # nor a DC offset
    (_with_orthogonal_noise(REF, 25.0), 25.0),
])
def test_si_sdr_of_known_distortion(estimate, expected):
    assert metrics.si_sdr(REF, estimate) == pytest.approx(expected, abs=1e-6)


def test_si_sdr_edge_cases():
    assert metrics.si_sdr(REF, 0.5 * REF) > 100.0
    assert math.isnan(metrics.si_sdr(np.zeros(100), REF[:100]))
    with pytest.raises(ValueError):
        metrics.si_sdr(REF, REF[:-1])


def test_resample_keeps_a_tone():
    t = np.arange(48000) / 48000
    y = metrics.to_16k(np.sin(2 * np.pi * 1000 * t))
    assert len(y) == 16000
    spectrum = np.abs(np.fft.rfft(y[1000:-1000] * np.hanning(14000)))
    assert np.argmax(spectrum) * 16000 / 14000 == pytest.approx(1000, abs=2)
    assert np.max(np.abs(y[1000:-1000])) == pytest.approx(1.0, abs=0.01)


def test_pesq_of_silence_is_nan_not_an_error():
    assert math.isnan(metrics.pesq_wb(np.zeros(32000, np.float32), np.zeros(32000, np.float32)))


@pytest.mark.parametrize("delay", [0, 1, 127, 960])
def test_lag_of_best_match_finds_a_delay(delay):
    x = RNG.standard_normal(8000)
    late = np.concatenate([np.zeros(delay), x])[:len(x)]
    assert metrics.lag_of_best_match(x, late, 1500) == delay


def test_rnnoise_output_is_aligned_with_its_input():
    x = _voiced()
    y = metrics.rnnoise_denoise(x)
    assert y.shape == x.shape
    assert np.sqrt(np.mean(y ** 2)) > 0.1 * np.sqrt(np.mean(x ** 2))  # it passed the signal
    assert metrics.lag_of_best_match(x, y, 1500) == 0


def test_summary_ignores_unscored_clips():
    clips = [metrics.ClipScores(1.0, 2.0, 0.5), metrics.ClipScores(3.0, float("nan"), 0.7)]
    s = metrics.summarise(clips)
    assert (s["si_sdr"], s["si_sdr_n"]) == (2.0, 2)
    assert (s["pesq"], s["pesq_n"]) == (2.0, 1)
    assert math.isnan(s["ovrl"]) and s["ovrl_n"] == 0


def _summary(si_sdr, pesq):
    return {"si_sdr": si_sdr, "pesq": pesq, "stoi": 0.8, "ovrl": 2.0, "sig": 3.0, "bak": 2.5}


def test_table_gives_gains_against_the_unprocessed_input():
    rows = [ev.Row("A", 0, _summary(5.5, 2.0), _summary(20.0, 4.1)),
            ev.Row("B", 127, _summary(1.0, float("nan")), _summary(20.0, float("nan")))]
    lines = ev.markdown_table(rows, _summary(2.0, 1.5), _summary(99.0, 4.64)).splitlines()
    assert len(lines) == 2 + 3
    assert all(line.count("|") == lines[0].count("|") for line in lines)
    cells = [[c.strip() for c in line.split("|")[1:-1]] for line in lines]
    unprocessed, a, b = cells[2], cells[3], cells[4]
    assert unprocessed[3] == "—" and unprocessed[-1] == "—" and unprocessed[-2] == "4.64"
    assert a[1] == "0" and a[3] == "+3.50" and a[-1] == "0.54"
    assert b[1].startswith("127 smp") and b[3] == "-1.00" and b[4] == "n/a" and b[-1] == "n/a"


def test_difference_of_renders():
    a = np.array([0.0, 0.5, -0.25], np.float32)
    assert ev.max_abs_difference(a, a.copy()) == 0.0
    assert ev.max_abs_difference(a, a + np.float32(0.125)) == pytest.approx(0.125)
    assert ev.max_abs_difference(a, a[:2]) == math.inf


def test_difference_table_names_the_clips_that_differ_worst_first():
    diffs = {"A": {"noisy": 6.7e-3, "clean": 0.0}, "B": {"noisy": 0.0, "clean": 0.0}}
    differing = {"A": {"noisy": [(3, 1e-5)] + [(i, 1e-4 * i) for i in range(10, 16)] + [(38, 6.7e-3)], "clean": []},
                 "B": {"noisy": [], "clean": []}}
    cells = [[c.strip() for c in line.split("|")[1:-1]]
             for line in ev.difference_table(diffs, differing).splitlines()[2:]]
    assert cells[0][3] == "38 (0.0067), 15 (0.0015), 14 (0.0014), 13 (0.0013), 12 (0.0012) and 3 more"
    assert cells[1][3] == "none"
    assert ev.difference_table(diffs, {}).splitlines()[2].endswith("| none |")   # no per-clip record


def test_configurations_reach_both_hosts():
    configs = ev.default_configs(2)
    assert configs[0].render_args() == ["--set", "strength=100", "--set", "dereverb_amount=0",
                                        "--set", "latency_mode=ZERO", "--set", "engine_type=LOW CPU"]
    assert configs[-1].render_args() == ["--program", "2"]
    assert len({c.key for c in configs}) == len(configs)
    for c in configs:
        assert set(c.settings) <= set(ev.PEDALBOARD_NAMES)


def test_scoring_stored_outputs_pairs_each_clip_with_its_reference():
    import score_outputs
    refs = np.stack([_voiced(1.0, f0) for f0 in (120.0, 200.0)])
    outs = refs + 1e-4 * np.random.default_rng(2).standard_normal(refs.shape).astype(np.float32)
    s = score_outputs.score_pair(refs, outs, None)
    assert s["si_sdr"] > 40 and s["si_sdr_n"] == 2
    # each clip scored against the other's reference: a pairing slip scores far below the clean clips
    swapped = score_outputs.score_pair(refs, refs[::-1].copy(), None)
    assert swapped["si_sdr"] < 0
    with pytest.raises(ValueError):
        score_outputs.score_pair(refs, refs[:, :1000], None)
