"""Checks of the pause and onset measures and of the direct band-mask oracle
(out/eval-venv/bin/python -m pytest tools/eval)."""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_measures as sm  # noqa: E402

FS = sm.FS


def _tone_bursts(starts_s, length_s=0.3, seconds=3.0, hz=700.0):
    """Tone bursts at known start times in silence; returns the clip and the start samples."""
    x = np.zeros(int(seconds * FS), np.float32)
    t = np.arange(int(length_s * FS)) / FS
    burst = (0.2 * np.sin(2 * np.pi * hz * t)).astype(np.float32)
    starts = [int(s * FS) for s in starts_s]
    for s in starts:
        x[s:s + len(burst)] = burst
    return x, starts


def test_onsets_are_found_where_the_words_start_and_not_inside_them():
    # Starts off the 5 ms grid; the second burst follows the first after 0.4 s of silence.
    clean, starts = _tone_bursts([0.5013, 1.2007, 2.1])
    found = sm.word_onsets(clean)
    assert len(found) == len(starts)
    for f, s in zip(found, starts):
        assert s - sm.ONSET_FRAME < f <= s  # the 5 ms frame that holds the start


@pytest.mark.parametrize("attenuation_db, expected_loss_db", [(0.0, 0.0), (12.0, 12.0), (-6.0, -6.0)])
def test_onset_loss_is_the_level_drop_of_the_first_20_ms(attenuation_db, expected_loss_db):
    clean, _ = _tone_bursts([0.5, 1.5])
    out = clean.copy()
    g = 10 ** (-attenuation_db / 20)
    for s in sm.word_onsets(clean):  # only the onset windows change
        out[s:s + sm.ONSET_WINDOW] *= g
    losses = sm.onset_losses_db(clean, out)
    assert len(losses) == 2
    assert np.allclose(losses, expected_loss_db, atol=0.01)


def test_noise_removed_in_pauses_counts_only_the_pauses():
    clean, _ = _tone_bursts([0.5, 1.5])
    noise = (0.01 * np.random.default_rng(3).standard_normal(len(clean))).astype(np.float32)
    noisy = clean + noise
    speech = np.repeat(~sm.pause_frames(clean), sm.PAUSE_FRAME)
    speech = np.concatenate([speech, np.ones(len(clean) - len(speech), bool)])
    # 20 dB less in the pauses, untouched (even made louder) during speech
    out = np.where(speech, 2.0 * noisy, 0.1 * noisy)
    assert sm.noise_removed_in_pauses_db(clean, noisy, out) == pytest.approx(20.0, abs=1e-6)
    # a clip that is speech throughout has no pauses to measure
    assert np.isnan(sm.noise_removed_in_pauses_db(noisy + 0.1, noisy, out))


def test_direct_oracle_reconstructs_at_unity_and_removes_a_noise_band_late():
    n = FS
    speech = np.sin(2 * np.pi * 500 * np.arange(n) / FS).astype(np.float32) * 0.2
    hiss = np.sin(2 * np.pi * 9000 * np.arange(n) / FS).astype(np.float32) * 0.2
    bands = sm.band_edges(list(range(0, 480, 15)))  # 32 bands of 750 Hz: 500 Hz in band 0, 9 kHz in 12
    noisy = speech + hiss
    # clean == noisy: unity mask, exact reconstruction
    same = sm.apply_band_mask(noisy, sm.ideal_band_mask(noisy, noisy, bands), lag=2)
    assert np.max(np.abs(same - noisy)) < 1e-5
    # the hiss band goes, the speech stays, whatever the lag (the signals are steady)
    for lag in (0, 2):
        y = sm.apply_band_mask(noisy, sm.ideal_band_mask(speech, noisy, bands), lag)
        mid = slice(FS // 4, 3 * FS // 4)
        err = y[mid] - speech[mid]
        assert 10 * np.log10(np.sum(speech[mid] ** 2) / np.sum(err ** 2)) > 25


def test_magnitude_snr_ignores_the_sign_and_counts_level_errors():
    clean, _ = _tone_bursts([0.5, 1.5])
    assert sm.magnitude_snr_db(clean, -clean) > 100  # a phase flip is no magnitude error
    assert sm.magnitude_snr_db(clean, 0.5 * clean) == pytest.approx(6.02, abs=0.01)  # |Y| - |S| = -|S| / 2
