"""Speech-quality measures and the RNNoise reference denoiser for the plug-in evaluation.

Every measure compares a processed signal with its reference, both 48 kHz mono float arrays of
the same length, already aligned in time:

* SI-SDR (dB) at 48 kHz, zero-mean, scale-invariant;
* PESQ wide-band and STOI (classic) on 16 kHz resamples;
* DNSMOS P.835 (OVRL, SIG, BAK; no reference needed) on the 16 kHz resample, with the models that
  the `speechmos` package ships, run on one thread.
"""
from __future__ import annotations

import ctypes
import math
import os
from dataclasses import dataclass

import numpy as np
from scipy.signal import resample_poly

FS = 48000
FS_16K = 16000

# Input frames go in at int16 scale; the output comes out two 480-sample frames late.
RNNOISE_FRAME = 480
RNNOISE_DELAY = 960
_INT16_SCALE = 32768.0


def si_sdr(reference: np.ndarray, estimate: np.ndarray) -> float:
    """Scale-invariant signal-to-distortion ratio in dB (both signals made zero-mean first)."""
    r = np.asarray(reference, dtype=np.float64)
    e = np.asarray(estimate, dtype=np.float64)
    if r.shape != e.shape:
        raise ValueError(f"length mismatch: reference {r.shape}, estimate {e.shape}")
    r = r - r.mean()
    e = e - e.mean()
    rr = float(np.dot(r, r))
    if rr <= 0.0:
        return float("nan")
    target = (float(np.dot(e, r)) / rr) * r
    distortion = e - target
    num = float(np.dot(target, target))
    den = float(np.dot(distortion, distortion))
    if den <= 0.0:
        return float("inf")
    if num <= 0.0:
        return float("-inf")
    return 10.0 * math.log10(num / den)


def to_16k(x: np.ndarray) -> np.ndarray:
    """48 kHz → 16 kHz with a polyphase anti-alias filter."""
    return resample_poly(np.asarray(x, dtype=np.float64), 1, 3).astype(np.float32)


def pesq_wb(reference16: np.ndarray, estimate16: np.ndarray) -> float:
    """PESQ wide-band MOS-LQO, or NaN when PESQ finds no utterance in the reference."""
    from pesq import pesq

    try:
        return float(pesq(FS_16K, reference16, estimate16, "wb"))
    except Exception:  # the package raises its own error types for silent or too-short input
        return float("nan")


def stoi16(reference16: np.ndarray, estimate16: np.ndarray) -> float:
    from pystoi import stoi

    return float(stoi(reference16, estimate16, FS_16K, extended=False))


class Dnsmos:
    """DNSMOS P.835 with the two ONNX models of `speechmos`, single-threaded."""

    def __init__(self):
        import onnxruntime as ort
        from speechmos import dnsmos

        folder = os.path.join(os.path.dirname(os.path.abspath(dnsmos.__file__)), "dnsmos_models")
        options = ort.SessionOptions()
        options.intra_op_num_threads = 1
        options.inter_op_num_threads = 1
        # The package's class opens its sessions with the default thread pool; build the
        # object without its constructor and give it single-threaded sessions instead.
        model = dnsmos.DNSMOS.__new__(dnsmos.DNSMOS)
        model.primary_model_path = os.path.join(folder, "sig_bak_ovr.onnx")
        model.onnx_sess = ort.InferenceSession(model.primary_model_path, options,
                                               providers=["CPUExecutionProvider"])
        model.p808_onnx_sess = ort.InferenceSession(os.path.join(folder, "model_v8.onnx"), options,
                                                    providers=["CPUExecutionProvider"])
        self._model = model

    def __call__(self, x16: np.ndarray) -> dict[str, float]:
        # The model rejects samples outside [-1, 1]; a processed clip that overshoots is clipped
        # for this measure only.
        x = np.clip(np.asarray(x16, dtype=np.float32), -1.0, 1.0)
        r = self._model(x, FS_16K, False)
        return {"ovrl": float(r["ovrl_mos"]), "sig": float(r["sig_mos"]), "bak": float(r["bak_mos"])}


def rnnoise_denoise(x: np.ndarray) -> np.ndarray:
    """RNNoise (the library shipped with `pyrnnoise`) over a 48 kHz clip, delay removed.

    Float frames at int16 scale go straight to rnnoise_process_frame, so nothing is rounded to
    16 bits on the way. The clip is padded so that its last sample leaves the delay line.
    """
    from pyrnnoise import rnnoise

    if rnnoise.FRAME_SIZE != RNNOISE_FRAME:
        raise RuntimeError(f"RNNoise frame size {rnnoise.FRAME_SIZE}, expected {RNNOISE_FRAME}")
    n = len(x)
    total = -(-(n + RNNOISE_DELAY) // RNNOISE_FRAME) * RNNOISE_FRAME
    padded = np.zeros(total, dtype=np.float32)
    padded[:n] = np.asarray(x, dtype=np.float32) * _INT16_SCALE
    out = np.zeros(total, dtype=np.float32)
    ptr = ctypes.POINTER(ctypes.c_float)
    state = rnnoise.create()
    try:
        for i in range(0, total, RNNOISE_FRAME):
            frame_in = padded[i:i + RNNOISE_FRAME]
            frame_out = out[i:i + RNNOISE_FRAME]
            rnnoise.lib.rnnoise_process_frame(state, frame_out.ctypes.data_as(ptr), frame_in.ctypes.data_as(ptr))
    finally:
        rnnoise.destroy(state)
    return out[RNNOISE_DELAY:RNNOISE_DELAY + n] / _INT16_SCALE


def lag_of_best_match(reference: np.ndarray, estimate: np.ndarray, max_lag: int) -> int:
    """The lag 0..max_lag (samples the estimate runs late) with the largest cross-correlation."""
    r = np.asarray(reference, dtype=np.float64)
    e = np.asarray(estimate, dtype=np.float64)
    n = min(len(r), len(e)) - max_lag
    if n <= 0:
        raise ValueError("signals shorter than max_lag")
    scores = [float(np.dot(r[:n], e[lag:lag + n])) for lag in range(max_lag + 1)]
    return int(np.argmax(scores))


METRIC_KEYS = ("si_sdr", "pesq", "stoi", "ovrl", "sig", "bak")


@dataclass
class ClipScores:
    si_sdr: float
    pesq: float
    stoi: float
    ovrl: float = float("nan")
    sig: float = float("nan")
    bak: float = float("nan")


def score_clip(reference: np.ndarray, estimate: np.ndarray, dnsmos: Dnsmos | None) -> ClipScores:
    ref16, est16 = to_16k(reference), to_16k(estimate)
    scores = ClipScores(si_sdr(reference, estimate), pesq_wb(ref16, est16), stoi16(ref16, est16))
    if dnsmos is not None:
        d = dnsmos(est16)
        scores.ovrl, scores.sig, scores.bak = d["ovrl"], d["sig"], d["bak"]
    return scores


def summarise(clips: list[ClipScores]) -> dict[str, float]:
    """Mean of each measure over the clips, ignoring NaN (a clip PESQ could not score), plus the
    count of clips each mean rests on."""
    out: dict[str, float] = {}
    for key in METRIC_KEYS:
        values = np.array([getattr(c, key) for c in clips], dtype=np.float64)
        finite = values[np.isfinite(values)]
        out[key] = float(finite.mean()) if finite.size else float("nan")
        out[key + "_n"] = int(finite.size)
    return out
