"""The training mixtures: noise levels, target ranges, the noise kinds and their augmentation."""
import numpy as np
import pytest

from training import mixer
from training.mixer import NOISE_KINDS, VAL_KINDS, Mixer, shaped_noise
from training.tsnmodel import FS, HOP


def rms_db(x):
    return 10 * np.log10(np.mean(np.square(x)) + 1e-20)


@pytest.mark.parametrize("alpha,lo,hi", [(0.0, 20, 24000), (1.0, 100, 8000), (2.0, 300, 3000), (None, None, None)])
def test_shaped_noise_has_unit_rms(alpha, lo, hi):
    """Callers scale it as a level (the bed under recorded effects sits 5..30 dB below them); a
    shaped noise at 0.009 RMS put that bed another 41 dB down."""
    y = shaped_noise(np.random.default_rng(1), 3 * FS, alpha, lo, hi)
    assert abs(rms_db(y)) < 0.01


def test_bed_fills_the_gaps_between_recorded_effects(fake_cache):
    m = Mixer("train", 3.0)
    gaps = []
    for seed in range(40):
        y, names = m._recorded(np.random.default_rng(seed), m.n)
        assert names == ["effects_train"]
        hops = y[:len(y) // HOP * HOP].reshape(-1, HOP)
        levels = np.array([rms_db(h) for h in hops]) - rms_db(y)
        if levels.min() > -100:   # a bed: the gaps hold it 5..30 dB below the whole
            gaps.append(np.min(levels))
    assert len(gaps) > 15
    assert -40 < np.median(gaps) < -5


def test_band_shares_stay_within_zero_and_one(fake_cache):
    """pFeedback, pSpeech and comp are probabilities: with a howl in every mixture they still lie
    in [0, 1], comp sums to 1, and the howl's bands carry most of pFeedback."""
    m = Mixer("train", 2.0)
    for seed in range(6):
        s = m.sample(np.random.default_rng(seed), p_howl=1.0)
        f = m.features(s)
        for k in ("p_feedback", "p_speech", "comp"):
            assert f[k].min() >= 0 and f[k].max() <= 1 + 1e-6, (k, seed, f[k].max())
        np.testing.assert_allclose(f["comp"].sum(-1), 1.0, atol=1e-4)
        assert f["p_feedback"].max() > 0.5


@pytest.mark.parametrize("kind", NOISE_KINDS)
def test_every_noise_kind_gives_unit_rms_noise_of_the_mixture_length(fake_cache, kind):
    m = Mixer("train", 2.0)
    for seed in range(3):
        y, got, names = m.noise_component(np.random.default_rng(seed), kind)
        assert got == kind and y.shape == (m.n,) and np.isfinite(y).all()
        assert abs(rms_db(y)) < 0.01
        assert bool(names) == (kind == "rec")


def test_non_stationary_kinds_change_level_over_time(fake_cache):
    m = Mixer("train", 3.0, augment=False)

    def spread(kind):   # 10th..90th percentile of 50 ms frame levels, median over seeds
        out = []
        for seed in range(5):
            y, _, _ = m.noise_component(np.random.default_rng(seed), kind)
            lv = 10 * np.log10(np.mean(y.reshape(-1, 2400) ** 2, axis=1) + 1e-20)
            out.append(np.percentile(lv, 90) - np.percentile(lv, 10))
        return np.median(out)
    assert spread("colour") < 4
    for kind in ("wind", "traffic", "clicks"):
        assert spread(kind) > 6, kind


def test_training_noise_mixes_kinds_and_validation_keeps_one_group(fake_cache):
    train = Mixer("train", 0.5)
    counts = [len(train.noise_mix(np.random.default_rng(s))[1]["kinds"]) for s in range(80)]
    assert set(counts) == {1, 2, 3} and 0.45 < counts.count(1) / 80 < 0.75
    val = Mixer("val", 2.0)
    assert not val.augment
    for kind in VAL_KINDS:
        _, info = val.noise_mix(np.random.default_rng(3), kind)
        expect = mixer.STATIONARY if kind == "stationary" else (kind,)
        assert info["kinds"][0] in expect and len(info["kinds"]) == 1
        assert info["sources"] in ([], ["effects_val"])


def test_augmentation_keeps_a_recording_recognisable_but_changes_it():
    rng = np.random.default_rng(5)
    x = shaped_noise(rng, 2 * FS, 1.0)
    eq = mixer.random_eq(rng, x)
    assert 0.3 < abs(np.corrcoef(x, eq)[0, 1]) < 0.999
    slow = mixer.resample_speed(np.sin(2 * np.pi * 1000 * np.arange(4 * FS) / FS), 0.5, FS)
    peak = np.argmax(np.abs(np.fft.rfft(slow))) * FS / len(slow)
    assert abs(peak - 500) < 2
    sat = mixer.saturate(rng, x / np.std(x))
    assert np.max(np.abs(sat)) <= 3.0 + 1e-9
