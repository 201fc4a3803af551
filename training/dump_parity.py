"""Record a hop sequence and the network's expected outputs for a C++ parity test.

  /usr/bin/python3 training/dump_parity.py --ckpt training/runs/main/best.pt --out parity.npz \
      [--tsnt parity.tsnt] [--blob weights.tsnw]

--tsnt writes the same arrays as a "TSNT" container (the weight container's layout, plain floats),
which the C++ side reads with its own blob parser; the tensor names are the npz keys.

The npz holds, per hop n (float32):
  audio [T*480]            raw 48 kHz input (the hops fed to processFrame, fresh engine state)
  norm_gain [T]            the level normaliser's gain; spec_re/spec_im [T,481] the normalised
                           spectrum that forward() receives; controls [4]
  gains, p_speech, p_feedback, beta [T,64]; comp [T,64,3]; vad [T]; df_coefs [T,256,5,2]
                           = forward() outputs (network tap j multiplies the spectrum j hops back)
  band_gains [T,32]        processFrame's 32 band gains; df_records [T,256,5,2] (taps reversed)
  voice_value [T]          vad*50-15
The blob written with --blob is the one the expected values belong to.
"""
from __future__ import annotations

import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tsnw  # noqa: E402
from export import blob_from_model, load_model  # noqa: E402
from tsnmodel import GainMapper, TsnModel, level_normaliser, stft  # noqa: E402


def test_signal(seconds=2.0, seed=3):
    """Harmonic 'voice' with vibrato and syllable envelope over pink-ish noise, never silent."""
    rng = np.random.default_rng(seed)
    n = int(seconds * 48000) // 480 * 480
    t = np.arange(n) / 48000
    f0 = 140 * (1 + 0.05 * np.sin(2 * np.pi * 3 * t))
    ph = 2 * np.pi * np.cumsum(f0) / 48000
    voice = sum(np.sin(k * ph) / k for k in range(1, 30))
    env = np.clip(np.sin(2 * np.pi * 2.5 * t), 0, None) ** 0.5
    noise = np.cumsum(rng.standard_normal(n)) * 1e-3
    noise -= np.convolve(noise, np.ones(480) / 480, mode="same")
    x = 0.05 * voice * env + 0.01 * noise / (np.std(noise) + 1e-12) + 0.002 * rng.standard_normal(n)
    return x.astype(np.float32)


@torch.no_grad()
def record(model: TsnModel, audio: np.ndarray, amount: float = 0.3):
    gains, passthrough = level_normaliser(audio)
    if passthrough.any():
        raise ValueError("the recording contains hops the engine would pass through")
    xn = stft(audio, gains)
    ctrl = torch.tensor([[1.0, 1.0 + amount, 0.5, 0.5]])
    st = model.initial_state(1)
    keys = ("gains", "p_speech", "p_feedback", "beta", "comp", "vad", "df")
    rec = {k: [] for k in keys}
    for n in range(xn.shape[0]):
        o = model.step(torch.from_numpy(xn[n].real)[None], torch.from_numpy(xn[n].imag)[None], ctrl, st)
        for k in keys:
            rec[k].append(o[k][0].numpy())
    out = {k: np.stack(v).astype(np.float32) for k, v in rec.items()}
    mapper = GainMapper(model.erb_fe.fb_t)
    pn = torch.from_numpy(np.abs(xn) ** 2)[None]
    band = mapper.band_gains(torch.from_numpy(out["gains"])[None], pn)[0].numpy()
    return dict(audio=audio, norm_gain=gains, spec_re=xn.real.astype(np.float32),
                spec_im=xn.imag.astype(np.float32), controls=ctrl[0].numpy(),
                gains=out["gains"], p_speech=out["p_speech"], p_feedback=out["p_feedback"],
                beta=out["beta"], comp=out["comp"], vad=out["vad"], df_coefs=out["df"],
                band_gains=band.astype(np.float32), df_records=out["df"][:, :, ::-1].copy(),
                voice_value=(out["vad"] * 50 - 15).astype(np.float32))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=None, help="checkpoint (default: untrained model, seed 0)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--blob", default=None)
    ap.add_argument("--tsnt", default=None)
    ap.add_argument("--seconds", type=float, default=2.0)
    args = ap.parse_args()
    if args.ckpt:
        model = load_model(args.ckpt)
    else:
        torch.manual_seed(0)
        model = TsnModel().eval()
    rec = record(model, test_signal(args.seconds))
    np.savez_compressed(args.out, **rec)
    if args.tsnt:
        with open(args.tsnt, "wb") as fh:
            fh.write(tsnw.write_blob(rec, "parity", model.constants(), 0, magic=b"TSNT"))
    if args.blob:
        with open(args.blob, "wb") as fh:
            fh.write(blob_from_model(model))
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
