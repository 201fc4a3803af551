"""Write the generalisation set: held-out speech in held-out noise, and clean held-out speech, as
WAV pairs that any denoiser can be run on and scored against.

  /usr/bin/python3 -m training.genset [--out out/genset] [--seed 2027] [--noisy 160] [--clean 32]
      [--seconds 6]

Everything comes from the validation split of the cache (data_prep.py): speakers no training
mixture uses, and the recorded noise sources kept out of training (training/README.md). Noisy
clips: SNR 0..10 dB against the speech as it reaches the microphone, half of them in a synthetic
room (RT60 0.15..1.2 s), input level -45..-3 dBFS, no augmentation and no synthetic noise. Clean
clips: dry held-out speech alone, at the same spread of levels.

Layout under --out (48 kHz mono 16-bit WAV):
  noisy/NNNN.wav   what the denoiser gets
  clean/NNNN.wav   reference: the speech as recorded in the room (what dereverb 0 keeps), at the
                   same scale as the noisy file; for clean clips the same audio as noisy/
  early/NNNN.wav   reverberant clips only: direct path and first 50 ms (what dereverb 1 aims at)
  manifest.json    one record per clip: id, kind (noisy/clean), files, speech source, noise kinds
                   and sources, SNR, RT60, input level
The same seed and cache give the same files.
"""
from __future__ import annotations

import argparse
import json
import os

import numpy as np
import soundfile as sf

from .mixer import Mixer
from .tsnmodel import FS

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "out", "genset"))


def clips(n_noisy, n_clean, seconds, seed):
    """(record, {folder: samples}) for each clip in order."""
    mixer = Mixer("val", seconds, augment=False)
    if not mixer.noise or not mixer.speech:
        raise SystemExit("no held-out speech or noise in the cache: run `python3 -m training.data_prep` first")
    rng = np.random.default_rng(seed)
    for i in range(n_noisy + n_clean):
        noisy = i < n_noisy
        s = mixer.sample(rng, amount=0.0, snr_range=(0, 10), p_speech=1.0, p_clean=0.0, noise_kind="rec",
                         p_howl=0, p_room=0.5 if noisy else 0.0)
        info = s["info"]
        rec = dict(id=f"{i:04d}", kind="noisy" if noisy else "clean", speech=info["speech"],
                   rt60=round(info["rt60"], 3))
        if noisy:
            audio = dict(noisy=s["mix"], clean=s["target"])
            if info["rt60"] > 0:
                audio["early"] = s["early"]
            rec.update(noise_kinds=info["kinds"], noise_sources=info["sources"], snr_db=round(info["snr"], 2),
                       level_db=round(info["level_db"], 2))
        else:
            # the speech alone, brought to the level the mixture was drawn at
            x = s["target"] * 10 ** (info["level_db"] / 20) / (np.sqrt(np.mean(s["target"] ** 2)) + 1e-12)
            x *= min(1.0, 0.99 / (np.max(np.abs(x)) + 1e-12))
            audio = dict(noisy=x, clean=x)
            rec.update(level_db=round(float(20 * np.log10(np.sqrt(np.mean(x ** 2)) + 1e-12)), 2))
        rec["files"] = {k: f"{k}/{rec['id']}.wav" for k in audio}
        yield rec, audio


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--seed", type=int, default=2027)
    ap.add_argument("--noisy", type=int, default=160)
    ap.add_argument("--clean", type=int, default=32)
    ap.add_argument("--seconds", type=float, default=6.0)
    args = ap.parse_args(argv)
    for sub in ("noisy", "clean", "early"):
        os.makedirs(os.path.join(args.out, sub), exist_ok=True)
    manifest = []
    for rec, audio in clips(args.noisy, args.clean, args.seconds, args.seed):
        for k, x in audio.items():
            sf.write(os.path.join(args.out, rec["files"][k]), x, FS, subtype="PCM_16")
        manifest.append(rec)
    with open(os.path.join(args.out, "manifest.json"), "w") as fh:
        json.dump(dict(seed=args.seed, seconds=args.seconds, rate=FS, clips=manifest), fh, indent=1)
    print(f"wrote {len(manifest)} clips to {args.out}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
