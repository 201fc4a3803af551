"""Measures of what a denoiser does to pauses and to word onsets, and the ideal band mask applied
without the audio path.

All signals are 48 kHz mono float arrays of the same length, aligned in time; `clean` is the
reference speech (as it reaches the microphone, reverberation included).

* Pauses: 10 ms frames in which the reference is at least 40 dB below its loud frames (the 95th
  percentile of frame energies), and so are both neighbouring frames. Noise removed in pauses is
  the input's energy there over the output's, in dB. Clips with under 200 ms of pause give NaN.
* Word onsets: a 5 ms frame of the reference that reaches 30 dB below its loud frames after at
  least 80 ms entirely below -40 dB. The onset loss is the reference's energy over the output's in
  the 20 ms from the start of that frame, in dB (positive: the output is quieter than the speech;
  noise let through makes it negative).
* The direct oracle: the 32-band ideal ratio mask of the analysis framing (960-point frames of the
  power-complementary window, hop 480), applied in the STFT domain `lag` hops late and resynthesised
  by overlap-add with the same window (which reconstructs exactly at unity gain).
"""
from __future__ import annotations

import numpy as np

FS = 48000
HOP = 480
FFT = 960

PAUSE_FRAME = 480
PAUSE_BELOW_DB = 40.0
PAUSE_MIN_FRAMES = 20

ONSET_FRAME = 240
ONSET_QUIET_FRAMES = 16  # 80 ms
ONSET_QUIET_DB = 40.0
ONSET_LOUD_DB = 30.0
ONSET_WINDOW = 960  # 20 ms


def _frame_energy_db(x: np.ndarray, frame: int) -> np.ndarray:
    n = len(x) // frame
    e = np.sum(np.asarray(x[:n * frame], dtype=np.float64).reshape(n, frame) ** 2, axis=1)
    return 10.0 * np.log10(e + 1e-20)


def loud_level_db(clean: np.ndarray, frame: int) -> float:
    return float(np.percentile(_frame_energy_db(clean, frame), 95))


def pause_frames(clean: np.ndarray) -> np.ndarray:
    """Boolean per 10 ms frame: the reference is in a pause there and in both neighbours."""
    e = _frame_energy_db(clean, PAUSE_FRAME)
    quiet = e < loud_level_db(clean, PAUSE_FRAME) - PAUSE_BELOW_DB
    inner = quiet.copy()
    inner[1:] &= quiet[:-1]
    inner[:-1] &= quiet[1:]
    return inner


def noise_removed_in_pauses_db(clean: np.ndarray, noisy: np.ndarray, out: np.ndarray) -> float:
    mask = pause_frames(clean)
    if mask.sum() < PAUSE_MIN_FRAMES:
        return float("nan")
    n = len(mask) * PAUSE_FRAME
    sel = np.repeat(mask, PAUSE_FRAME)
    e_in = float(np.sum(np.asarray(noisy[:n], np.float64)[sel] ** 2))
    e_out = float(np.sum(np.asarray(out[:n], np.float64)[sel] ** 2))
    return 10.0 * np.log10((e_in + 1e-30) / (e_out + 1e-30))


def word_onsets(clean: np.ndarray) -> list[int]:
    """Sample positions of the word onsets of the reference."""
    e = _frame_energy_db(clean, ONSET_FRAME)
    loud = loud_level_db(clean, ONSET_FRAME)
    quiet = e < loud - ONSET_QUIET_DB
    onsets = []
    for t in range(ONSET_QUIET_FRAMES, len(e)):
        if e[t] >= loud - ONSET_LOUD_DB and quiet[t - ONSET_QUIET_FRAMES:t].all():
            start = t * ONSET_FRAME
            if start + ONSET_WINDOW <= len(clean):
                onsets.append(start)
    return onsets


def onset_losses_db(clean: np.ndarray, out: np.ndarray) -> list[float]:
    losses = []
    for s in word_onsets(clean):
        e_ref = float(np.sum(np.asarray(clean[s:s + ONSET_WINDOW], np.float64) ** 2))
        e_out = float(np.sum(np.asarray(out[s:s + ONSET_WINDOW], np.float64) ** 2))
        losses.append(10.0 * np.log10((e_ref + 1e-30) / (e_out + 1e-30)))
    return losses


def magnitude_snr_db(clean: np.ndarray, out: np.ndarray) -> float:
    """Spectral-magnitude SNR on the analysis framing: sum |S|^2 over sum (|Y| - |S|)^2. Blind to
    phase, so beside SI-SDR it tells magnitude errors from phase shifts of the engines."""
    w = analysis_window()
    s, y = np.abs(_stft(clean, w)), np.abs(_stft(out, w))
    return float(10.0 * np.log10(np.sum(s ** 2) / max(np.sum((y - s) ** 2), 1e-30)))


# ---- the ideal band mask without the audio path ------------------------------------------------

def analysis_window() -> np.ndarray:
    i = np.arange(FFT, dtype=np.float64)
    return np.sin(0.5 * np.pi * np.sin(np.pi * (i + 0.5) / FFT) ** 2)


def _stft(x: np.ndarray, w: np.ndarray) -> np.ndarray:
    """Frame t spans samples [(t - 1) * HOP, (t + 1) * HOP), as the analyser frames hop t."""
    padded = np.concatenate([np.zeros(HOP), np.asarray(x, np.float64), np.zeros(2 * HOP)])
    n = (len(padded) - FFT) // HOP + 1
    idx = np.arange(FFT)[None, :] + HOP * np.arange(n)[:, None]
    return np.fft.rfft(padded[idx] * w, axis=1)


def _istft(spectrum: np.ndarray, w: np.ndarray, length: int) -> np.ndarray:
    frames = np.fft.irfft(spectrum, n=FFT, axis=1) * w
    out = np.zeros(HOP * (len(frames) + 1))
    for t, f in enumerate(frames):
        out[t * HOP:t * HOP + FFT] += f
    return out[HOP:HOP + length]


def band_edges(starts: list[int]) -> list[tuple[int, int]]:
    """(first bin, end bin) per band from the 32 band starts; the last band runs to bin 481."""
    ends = list(starts[1:]) + [FFT // 2 + 1]
    return list(zip(starts, ends))


def ideal_band_mask(clean: np.ndarray, noisy: np.ndarray, bands: list[tuple[int, int]]) -> np.ndarray:
    """[frames, bins] gains: sqrt(min(1, band power of clean / band power of noisy))."""
    w = analysis_window()
    s, x = _stft(clean, w), _stft(noisy, w)
    mask = np.ones(x.shape)
    for a, b in bands:
        ps = np.sum(np.abs(s[:, a:b]) ** 2, axis=1)
        px = np.sum(np.abs(x[:, a:b]) ** 2, axis=1)
        g = np.where(px > 1e-30, np.sqrt(np.minimum(1.0, ps / np.maximum(px, 1e-30))), 1.0)
        mask[:, a:b] = g[:, None]
    return mask


def apply_band_mask(noisy: np.ndarray, mask: np.ndarray, lag: int, floor: float = 0.0) -> np.ndarray:
    """The noisy clip with the mask applied `lag` frames late (unity before the first), floored."""
    w = analysis_window()
    x = _stft(noisy, w)
    late = np.ones_like(mask)
    late[lag:] = mask[:len(mask) - lag] if lag else mask
    return _istft(x * np.maximum(late, floor), w, len(noisy)).astype(np.float32)
