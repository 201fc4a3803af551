"""Scores arrays of rendered clips stored in an npz with the plug-in evaluation's measures.

  out/eval-venv/bin/python tools/eval/score_outputs.py NPZ REF:OUT [REF:OUT ...] [--no-dnsmos]

Each REF:OUT names two arrays of the file ([clips, samples], 48 kHz): the references and the
clips to score against them, e.g. `reverberant:reverberant_lag2` for what training/oracle.py
writes. Prints one line of means per pair.
"""
from __future__ import annotations

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metrics  # noqa: E402


def score_pair(refs: np.ndarray, outs: np.ndarray, dnsmos) -> dict[str, float]:
    if refs.shape != outs.shape:
        raise ValueError(f"shapes differ: {refs.shape} against {outs.shape}")
    return metrics.summarise([metrics.score_clip(r, y, dnsmos) for r, y in zip(refs, outs)])


def format_line(label: str, s: dict[str, float]) -> str:
    text = f"{label:36s} SI-SDR {s['si_sdr']:6.2f}  PESQ {s['pesq']:.2f}  STOI {s['stoi']:.3f}"
    if np.isfinite(s["ovrl"]):
        text += f"  OVRL {s['ovrl']:.2f}  SIG {s['sig']:.2f}  BAK {s['bak']:.2f}"
    return text


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("npz")
    ap.add_argument("pairs", nargs="+", metavar="REF:OUT")
    ap.add_argument("--no-dnsmos", action="store_true")
    args = ap.parse_args(argv)
    dnsmos = None if args.no_dnsmos else metrics.Dnsmos()
    with np.load(args.npz) as z:
        for pair in args.pairs:
            ref, _, out = pair.partition(":")
            if ref not in z.files or out not in z.files:
                raise SystemExit(f"{pair}: {args.npz} holds {', '.join(z.files)}")
            print(format_line(f"{out} (against {ref})", score_pair(z[ref], z[out], dnsmos)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
