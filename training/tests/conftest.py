"""A tiny cache of synthetic 'speech' and 'noise' sources in both splits, so that the mixer and the
generalisation-set builder run without the real data (training/data_prep.py)."""
import json
import os

import numpy as np
import pytest

from training import mixer
from training.tsnmodel import FS


def _voice(rng, seconds):
    """Harmonic syllables (f0 100..250 Hz) with pauses, about -26 dBFS while active."""
    n = int(seconds * FS)
    t = np.arange(n) / FS
    f0 = rng.uniform(100, 250)
    x = sum(np.sin(2 * np.pi * k * f0 * t) / k for k in range(1, 30) if k * f0 < 8000)
    syll = (np.sin(2 * np.pi * rng.uniform(2, 4) * t) > -0.2).astype(float)
    return 0.05 * x * syll / np.sqrt(np.mean(x ** 2))


def _effects(rng, seconds):
    """Short noise bursts with silent gaps between them (like the recorded sound effects)."""
    n = int(seconds * FS)
    y = np.zeros(n)
    for p in range(0, n - 4800, 24000):
        y[p:p + 4800] = rng.standard_normal(4800) * 0.05
    return y


def _write(root, kind, name, split, clips):
    os.makedirs(os.path.join(root, kind), exist_ok=True)
    index, off, data = [], 0, []
    for i, x in enumerate(clips):
        index.append(dict(offset=off, length=len(x), bw=8000.0 if kind == "speech" else 24000.0,
                          group=f"{name}{i % 2}", split=split))
        off += len(x)
        data.append(x.astype(np.float16))
    np.concatenate(data).tofile(os.path.join(root, kind, name + ".f16"))
    with open(os.path.join(root, kind, name + ".json"), "w") as fh:
        json.dump(index, fh)


@pytest.fixture(scope="session")
def fake_cache(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("cache"))
    rng = np.random.default_rng(0)
    for split in ("train", "val"):
        _write(root, "speech", f"voices_{split}", split, [_voice(rng, rng.uniform(1, 2.5)) for _ in range(6)])
        _write(root, "noise", f"effects_{split}", split, [_effects(rng, 2.0) for _ in range(4)])
    old = mixer.CACHE
    mixer.CACHE = root
    yield root
    mixer.CACHE = old
