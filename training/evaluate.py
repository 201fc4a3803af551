"""Validation figures of a checkpoint: loss, ΔSI-SDR with the run-time gain delay and aligned,
and the clean full-band check of the top bands.

  /usr/bin/python3 -m training.evaluate [--ckpt training/runs/main/best.pt]
"""
from __future__ import annotations

import argparse
import os

import numpy as np
import torch

from .check_highband import band_gains_on_clean
from .checkpoint import load_model
from .mixer import Mixer, collate
from .train import delayed, format_kind_rows, kind_table, load_val, validate
from .tsnmodel import GainMapper, stft

torch.set_num_threads(1)


@torch.no_grad()
def attenuation(model, val, gain_delay, chunk=8):
    """Energy lost by the speech and by the rest (noise) when the gains act on each alone."""
    b, mixes, targets = val
    mapper = GainMapper(model.erb_fe.fb_t)
    e = np.zeros(4)  # speech in, speech out, noise in, noise out
    for i in range(0, len(mixes), chunk):
        sb = {k: v[i:i + chunk] for k, v in b.items()}
        out = model(sb["nr"], sb["ni"], sb["controls"])
        g, _ = mapper(out, sb["xr"], sb["xi"], sb["nr"], sb["ni"])
        g = delayed(g, gain_delay).numpy()
        for j in range(g.shape[0]):
            s_spec = stft(targets[i + j])[:g.shape[1]]
            n_spec = stft(mixes[i + j] - targets[i + j])[:g.shape[1]]
            e += [np.sum(np.abs(s_spec) ** 2), np.sum(np.abs(g[j] * s_spec) ** 2),
                  np.sum(np.abs(n_spec) ** 2), np.sum(np.abs(g[j] * n_spec) ** 2)]
    return 10 * np.log10(e[0] / e[1]), 10 * np.log10(e[2] / e[3])


@torch.no_grad()
def dereverb_check(model, gain_delay, n_clips=16, seed=4242):
    """Reverberant, nearly clean held-out speech: how much the gains take from the early speech and
    from the late tail with the dereverb control at amount 0 and at amount 1."""
    mixer = Mixer("val", 4.0)
    rng = np.random.default_rng(seed)
    mapper = GainMapper(model.erb_fe.fb_t)
    samples = []
    while len(samples) < n_clips:
        s = mixer.sample(rng, amount=0.0, snr_range=(30, 40), p_speech=1.0, p_clean=0.0)
        if np.sum(s["late"] ** 2) > 0.05 * np.sum(s["early"] ** 2) and not mixer.features(s)["passthrough"].any():
            samples.append(s)
    result = {}
    for amount in (0.0, 1.0):
        e = np.zeros(4)  # early in, early out, late in, late out
        for s in samples:
            f = mixer.features(dict(s, amount=amount))
            b = collate([f])
            out = model(b["nr"], b["ni"], b["controls"])
            g, _ = mapper(out, b["xr"], b["xi"], b["nr"], b["ni"])
            g = delayed(g, gain_delay)[0].numpy()
            se, sl = stft(s["early"])[:g.shape[0]], stft(s["late"])[:g.shape[0]]
            e += [np.sum(np.abs(se) ** 2), np.sum(np.abs(g * se) ** 2),
                  np.sum(np.abs(sl) ** 2), np.sum(np.abs(g * sl) ** 2)]
        result[amount] = (10 * np.log10(e[0] / e[1]), 10 * np.log10(e[2] / e[3]))
    return result


@torch.no_grad()
def vad_accuracy(model, val, chunk=8):
    """Balanced accuracy of vad > 0.5 against the speech-activity labels of the validation set."""
    b, mixes, _ = val
    hits = np.zeros(2)
    counts = np.zeros(2)
    for i in range(0, len(mixes), chunk):
        sb = {k: v[i:i + chunk] for k, v in b.items()}
        pred = model(sb["nr"], sb["ni"], sb["controls"])["vad"].numpy() > 0.5
        label = sb["vad"].numpy() > 0.5
        for c in (0, 1):
            hits[c] += np.sum((pred == label) & (label == bool(c)))
            counts[c] += np.sum(label == bool(c))
    return float(np.mean(hits / np.maximum(counts, 1)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs", "main", "best.pt"))
    ap.add_argument("--gain-delay", type=int, default=2)
    args = ap.parse_args()
    model = load_model(args.ckpt)
    vl, d, d0 = validate(model, GainMapper(model.erb_fe.fb_t), load_val(), args.gain_delay)
    print(f"validation: loss {vl:.4f}  ΔSI-SDR {d:+.2f} dB (gains {args.gain_delay} hops late), "
          f"{d0:+.2f} dB (aligned), {validate.engine_dsisdr:+.2f} dB (through the zero-latency LOW CPU engine model)")
    print(format_kind_rows(kind_table(validate.clips)))
    sp, nz = attenuation(model, load_val(), args.gain_delay)
    print(f"validation: speech attenuated by {sp:.2f} dB, noise by {nz:.2f} dB "
          f"(ΔSNR {nz - sp:+.2f} dB, gains {args.gain_delay} hops late)")
    print(f"validation: vad balanced accuracy {vad_accuracy(model, load_val()):.3f}")
    for amount, (early, late) in dereverb_check(model, args.gain_delay).items():
        print(f"reverberant clean speech, dereverb amount {amount:.0f}: early speech -{early:.2f} dB, "
              f"late tail -{late:.2f} dB")
    g, edges = band_gains_on_clean(model)
    top = 20 * np.log10(g[28:] + 1e-9)
    print(f"clean full-band synthetic speech, bands 28-31 ({edges[28] / 1000:.1f}-{edges[32] / 1000:.1f} kHz): "
          + ", ".join(f"{v:.2f} dB" for v in top))


if __name__ == "__main__":
    main()
