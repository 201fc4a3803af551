"""Check that clean full-band speech keeps its top bands: mean applied gain per 32-band during
speech, for clean synthetic speech whose content reaches 11-16 kHz (festival HTS voice, espeak).

  /usr/bin/python3 -m training.check_highband --ckpt training/runs/main/best.pt
"""
from __future__ import annotations

import argparse
import os

import numpy as np
import torch

from .checkpoint import load_model
from .controls import START
from .mixer import Pool
from .tsnmodel import GainMapper, band32_layout, level_normaliser, stft

torch.set_num_threads(1)


@torch.no_grad()
def band_gains_on_clean(model, sources=("festival", "espeak"), n_clips=12, level_db=-26.0, seed=5):
    pool = Pool("speech", "train")
    pool.sources = [s for s in pool.sources if s["name"] in sources]
    pool.weights = np.ones(len(pool.sources)) / max(1, len(pool.sources))
    rng = np.random.default_rng(seed)
    mapper = GainMapper(model.erb_fe.fb_t)
    start, size = band32_layout()
    acc, cnt = np.zeros(32), 0
    for _ in range(n_clips):
        x, bw, _ = pool.clip(rng, max_len=48000 * 4)
        x = x * 10 ** ((level_db + 26) / 20) + 1e-5 * rng.standard_normal(len(x)).astype(np.float32)
        g_norm, _ = level_normaliser(x)
        xn, xa = stft(x, g_norm), 2 * stft(x)
        t = lambda a: torch.from_numpy(np.ascontiguousarray(a))[None]
        out = model(t(xn.real), t(xn.imag), torch.tensor([START.as_list()]))
        g, _ = mapper(out, t(xa.real), t(xa.imag), t(xn.real), t(xn.imag))
        g = g[0].numpy()
        p = np.abs(xa) ** 2
        active = 10 * np.log10(p.sum(1) + 1e-20) > 10 * np.log10(p.sum(1).max()) - 30
        for b in range(32):
            sl = slice(start[b], start[b + 1])
            # power-weighted gain of the band over active frames (what a listener hears)
            acc[b] += (g[active, sl] * p[active, sl]).sum() / (p[active, sl].sum() + 1e-20)
        cnt += 1
    return acc / cnt, start * 50


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs", "main", "best.pt"))
    args = ap.parse_args()
    gains, edges = band_gains_on_clean(load_model(args.ckpt))
    for b, gval in enumerate(gains):
        print(f"band {b:2d} {edges[b]:6.0f}-{edges[b + 1]:6.0f} Hz  gain {20 * np.log10(gval + 1e-9):6.2f} dB")


if __name__ == "__main__":
    main()
