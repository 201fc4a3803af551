"""What an ideal gain achieves on the validation clips: the bound a network behind the audio
path's gain delay works against.

For every validation mixture the ideal ratio mask min(1, |S|/|X|) of the STFT (S: the wanted
speech, X: the mixture) is applied per bin, once aligned and once two hops late as the audio
path's gains are. The wanted speech is either the reverberant speech (dereverb 0, the reference
of the plug-in evaluation) or the early speech alone (direct path + 50 ms, dereverb 1); the early
speech is not stored in the validation set, so the mixtures are drawn again with its seed and
checked against the stored ones.

  /usr/bin/python3 -m training.oracle [--out out/oracle/oracle.npz]

then score the outputs in the evaluation venv with tools/eval/score_outputs.py.
"""
from __future__ import annotations

import argparse
import os

import numpy as np

from .train import VAL_PATH, val_samples
from .tsnmodel import istft, stft

HERE = os.path.dirname(os.path.abspath(__file__))


def oracle_output(mix: np.ndarray, wanted: np.ndarray, lag: int = 0) -> np.ndarray:
    """mix after the per-bin ideal ratio mask toward `wanted`, the mask `lag` hops late (unity
    before the first); same length as mix."""
    X, S = stft(mix), stft(wanted)
    g = np.minimum(1.0, np.abs(S) / (np.abs(X) + 1e-12))
    if lag:
        g = np.concatenate([np.ones((lag, g.shape[1]), g.dtype), g[:-lag]], axis=0)
    y = istft(X * g)
    return np.pad(y, (0, max(0, len(mix) - len(y))))[:len(mix)]


def early_speech(val_mix: np.ndarray) -> np.ndarray:
    """The early speech of each stored validation mixture, drawn again as the trainer drew them."""
    out = []
    for s, _ in val_samples(len(val_mix)):
        if not np.allclose(s["mix"], val_mix[len(out)]):
            raise SystemExit(f"clip {len(out)} does not match the stored validation set (other cached sources?)")
        out.append(s["early"])
    return np.stack(out)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--val", default=VAL_PATH)
    ap.add_argument("--out", default=os.path.join(HERE, "..", "out", "oracle", "oracle.npz"))
    args = ap.parse_args(argv)
    with np.load(args.val) as z:
        mix, rev = z["mix"], z["target"]
    early = early_speech(mix)
    arrays = dict(mix=mix, reverberant=rev, early=early)
    for name, wanted in (("reverberant", rev), ("early", early)):
        for lag in (0, 2):
            arrays[f"{name}_lag{lag}"] = np.stack([oracle_output(x, s, lag) for x, s in zip(mix, wanted)])
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    np.savez(args.out, **arrays)
    print(f"wrote {args.out}: {', '.join(arrays)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
