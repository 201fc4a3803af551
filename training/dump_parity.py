"""Record 0.8 s of the demo clip through the PyTorch streaming model for the C++ parity test.

The committed fixture (tests/data/tsn1f_parity.tsnt) is written together with the weights by
export.py; to rebuild only the fixture from an existing weight container:

  /usr/bin/python3 -m training.dump_parity --from-blob resources/tsn1f.tsnw \
      [--tsnt tests/data/tsn1f_parity.tsnt]

For debugging, the full recording of a checkpoint as an npz (and its weights):

  /usr/bin/python3 -m training.dump_parity --ckpt training/runs/main/best.pt --out parity.npz \
      [--tsnt parity.tsnt] [--blob weights.tsnw]

The recording follows what the engine does from raw audio, hop by hop from a fresh state:
level normaliser, window and FFT of the normalised hop, controls gliding from the engine's
start values towards the set ones (e^-0.2 per hop), the streaming network, the 32-band mapping
and the deep filter applied to the analyser's own spectrum (2 * FFT of the raw input).

The npz holds, per hop n (float32):
  audio [T*480]            raw 48 kHz input (the hops fed to the engine, fresh engine state)
  norm_gain [T]            the level normaliser's gain; spec_re/spec_im [T,481] the normalised
                           spectrum that forward() receives
  controls_start [4], controls [4]   engine controls at reset and as set before the first hop;
                           smoothed_controls [T,4] what forward() receives
  gains, p_speech, p_feedback, beta [T,64]; comp [T,64,3]; vad [T]; df_coefs [T,256,5,2]
                           = forward() outputs (network tap j multiplies the spectrum j hops back)
  band_gains [T,32]        the engine's 32 band gains; df_records [T,256,5,2] (taps reversed)
  low_gains [T,256]        the deep-filter gains the audio path applies, min(1, |DF out| / |X|)
  voice_value [T]          vad*50-15; voice_prob [T] clamp((voice_value+15)/50, 0, 1)

The fixture (magic "TSNT", the weight container's layout) keeps the parts the C++ test compares:
audio, controls_start, controls, band_gains, gains, low_gains, voice_prob, p_speech, p_feedback,
comp, df_records at the hops listed in df_record_hops, and the identity of the weights it was
recorded with: weights_fnv1a and weights_size, each as (high 16 bits, low 16 bits) so that the
floats hold them exactly.
"""
from __future__ import annotations

import argparse
import os
import wave

import numpy as np
import torch

from . import tsnw
from .checkpoint import blob_from_model, load_model, model_from_blob
from .controls import START, ModelControls
from .tsnmodel import GainMapper, TsnModel, level_normaliser, stft

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FIXTURE_PATH = os.path.join(REPO, "tests", "data", "tsn1f_parity.tsnt")
FIXTURE_SECONDS = 0.8
DEMO_CLIP = os.path.join(REPO, "resources", "demo", "noisy_voice_48k.wav")
DEREVERB_AMOUNT = 0.3
START_CONTROLS = tuple(START.as_list())   # the engine's controls at construction
CONTROL_KEEP = np.float32(0.8187308)    # per-hop glide of the smoothed controls (e^-0.2)
DF_RECORD_HOP_COUNT = 4
FIXTURE_KEYS = ("audio", "controls_start", "controls", "band_gains", "gains", "low_gains",
                "voice_prob", "p_speech", "p_feedback", "comp")


def fnv1a32(data: bytes) -> int:
    h = 0x811C9DC5
    for byte in data:
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def split16(value: int) -> np.ndarray:
    return np.array([value >> 16, value & 0xFFFF], np.float32)


def join16(pair) -> int:
    return (int(pair[0]) << 16) | int(pair[1])


def fixture_signal(seconds=FIXTURE_SECONDS, first_hop=50, quiet_hops=24, ramp_hops=10, quiet_db=-40.0):
    """A stretch of the demo clip (background noise, then a voice onset at about hop 24) that
    starts quiet_db down and ramps to full level over ramp_hops: the quiet start makes the level
    normaliser raise the level (about 1 to 2.2x), the loud rest keeps it at unity and puts the
    network well into voice, and no hop is quiet enough to count as silence."""
    with wave.open(DEMO_CLIP, "rb") as w:
        if w.getframerate() != 48000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise ValueError(f"{DEMO_CLIP}: 48 kHz mono 16-bit expected")
        pcm = np.frombuffer(w.readframes(w.getnframes()), "<i2")
    n = int(seconds * 48000) // 480 * 480
    x = pcm[first_hop * 480:first_hop * 480 + n].astype(np.float64) / 32768.0
    if len(x) < n:
        raise ValueError(f"{DEMO_CLIP} is shorter than the recording")
    hop = np.arange(n) / 480.0
    db = np.interp(hop, [0, quiet_hops, quiet_hops + ramp_hops], [quiet_db, quiet_db, 0.0])
    return (x * 10 ** (db / 20)).astype(np.float32)


def glide_controls(n_hops: int, target, start=START_CONTROLS) -> np.ndarray:
    """The engine's per-hop smoothed controls (float32, as the runtime computes them)."""
    s = np.array(start, np.float32)
    c = np.array(target, np.float32)
    out = np.empty((n_hops, 4), np.float32)
    for n in range(n_hops):
        s = (CONTROL_KEEP * s + (np.float32(1) - CONTROL_KEEP) * c).astype(np.float32)
        out[n] = s
    return out


@torch.no_grad()
def record(model: TsnModel, audio: np.ndarray, amount: float = DEREVERB_AMOUNT):
    gains, passthrough = level_normaliser(audio)
    if passthrough.any():
        raise ValueError("the recording contains hops the engine would pass through")
    xn = stft(audio, gains)
    target = np.array(ModelControls.for_dereverb(amount).as_list(), np.float32)
    ctrl = glide_controls(xn.shape[0], target)
    st = model.initial_state(1)
    keys = ("gains", "p_speech", "p_feedback", "beta", "comp", "vad", "df")
    rec = {k: [] for k in keys}
    for n in range(xn.shape[0]):
        o = model.step(torch.from_numpy(xn[n].real)[None], torch.from_numpy(xn[n].imag)[None],
                       torch.from_numpy(ctrl[n])[None], st)
        for k in keys:
            rec[k].append(o[k][0].numpy())
    out = {k: np.stack(v).astype(np.float32) for k, v in rec.items()}
    mapper = GainMapper(model.erb_fe.fb_t)
    t_out = {k: torch.from_numpy(out[k])[None] for k in ("gains", "df")}
    band = mapper.band_gains(t_out["gains"], torch.from_numpy(np.abs(xn) ** 2)[None])[0].numpy()
    xa = 2 * stft(audio)   # the analyser's spectrum of the raw input, which the deep filter uses
    ar, ai = torch.from_numpy(xa.real)[None], torch.from_numpy(xa.imag)[None]
    nr, ni = torch.from_numpy(xn.real)[None], torch.from_numpy(xn.imag)[None]
    bin_gains, _ = mapper(t_out, ar, ai, nr, ni)
    voice_value = (out["vad"] * 50 - 15).astype(np.float32)
    return dict(audio=audio, norm_gain=gains, spec_re=xn.real.astype(np.float32),
                spec_im=xn.imag.astype(np.float32), controls_start=np.array(START_CONTROLS, np.float32),
                controls=target, smoothed_controls=ctrl,
                gains=out["gains"], p_speech=out["p_speech"], p_feedback=out["p_feedback"],
                beta=out["beta"], comp=out["comp"], vad=out["vad"], df_coefs=out["df"],
                band_gains=band.astype(np.float32), df_records=out["df"][:, :, ::-1].copy(),
                low_gains=bin_gains[0, :, :256].numpy().astype(np.float32),
                voice_value=voice_value,
                voice_prob=np.clip((voice_value + 15) / 50, 0, 1).astype(np.float32))


def fixture_tensors(rec: dict, blob: bytes) -> dict:
    """The compact subset of a recording that the C++ parity test reads, plus the weights' identity."""
    t = {k: rec[k] for k in FIXTURE_KEYS}
    n_hops = rec["band_gains"].shape[0]
    hops = np.unique(np.linspace(0, n_hops - 1, DF_RECORD_HOP_COUNT).round().astype(np.int64))
    t["df_record_hops"] = hops.astype(np.float32)
    t["df_records"] = rec["df_records"][hops]
    t["weights_fnv1a"] = split16(fnv1a32(blob))
    t["weights_size"] = split16(len(blob))
    return t


def fixture_bytes(blob: bytes, seconds: float = FIXTURE_SECONDS) -> bytes:
    """Records the test signal through the network held in `blob` (a TSNW container) and returns
    the fixture container. The model is rebuilt from the blob itself, so the fixture always
    belongs to exactly these weights."""
    model = model_from_blob(blob)
    rec = record(model, fixture_signal(seconds))
    return tsnw.write_blob(fixture_tensors(rec, blob), "parity", model.constants(), 0, magic=b"TSNT")


def read_fixture(data: bytes) -> dict:
    """The fixture's arrays by name, with weights_fnv1a and weights_size decoded to ints."""
    parsed = tsnw.read_blob(data)
    if parsed["magic"] != b"TSNT":
        raise ValueError("not a parity fixture (TSNT expected)")
    out = dict(parsed["tensors"])
    for k in ("weights_fnv1a", "weights_size"):
        out[k] = join16(out[k])
    return out


def write_file(path: str, data: bytes):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as fh:
        fh.write(data)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--from-blob", default=None, help="write the fixture for this weight container")
    ap.add_argument("--ckpt", default=None, help="checkpoint (default: untrained model, seed 0)")
    ap.add_argument("--out", default=None, help="npz with the full recording")
    ap.add_argument("--blob", default=None, help="with --ckpt: also write the weights")
    ap.add_argument("--tsnt", default=None, help="fixture path")
    ap.add_argument("--seconds", type=float, default=FIXTURE_SECONDS)
    args = ap.parse_args()
    if args.from_blob:
        with open(args.from_blob, "rb") as fh:
            blob = fh.read()
        path = args.tsnt or FIXTURE_PATH
        write_file(path, fixture_bytes(blob, args.seconds))
        print(f"wrote {path}")
        return
    if not args.out:
        ap.error("--out or --from-blob is required")
    if args.ckpt:
        model = load_model(args.ckpt)
    else:
        torch.manual_seed(0)
        model = TsnModel().eval()
    blob = blob_from_model(model)
    rec = record(model, fixture_signal(args.seconds))
    np.savez_compressed(args.out, **rec)
    if args.tsnt:
        write_file(args.tsnt, tsnw.write_blob(fixture_tensors(rec, blob), "parity", model.constants(), 0,
                                              magic=b"TSNT"))
    if args.blob:
        write_file(args.blob, blob)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
