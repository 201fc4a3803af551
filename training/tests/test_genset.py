"""The generalisation set: deterministic WAV pairs of held-out material with a manifest."""
import hashlib
import json
import os

import numpy as np
import soundfile as sf

from training import genset


def digest(folder):
    h = hashlib.sha256()
    for root, _, files in sorted(os.walk(folder)):
        for f in sorted(files):
            with open(os.path.join(root, f), "rb") as fh:
                h.update(f.encode() + fh.read())
    return h.hexdigest()


def test_same_seed_same_files_and_a_manifest_that_describes_them(fake_cache, tmp_path):
    a, b, c = (str(tmp_path / x) for x in "abc")
    for out, seed in ((a, 3), (b, 3), (c, 4)):
        genset.main(["--out", out, "--seed", str(seed), "--noisy", "6", "--clean", "2", "--seconds", "2"])
    assert digest(a) == digest(b) != digest(c)
    with open(os.path.join(a, "manifest.json")) as fh:
        clips = json.load(fh)["clips"]
    assert [c["kind"] for c in clips] == ["noisy"] * 6 + ["clean"] * 2
    for c in clips:
        x, fs = sf.read(os.path.join(a, c["files"]["noisy"]))
        ref, _ = sf.read(os.path.join(a, c["files"]["clean"]))
        assert fs == 48000 and len(x) == len(ref) == 96000
        assert c["speech"] == "voices_val"
        if c["kind"] == "noisy":
            assert 0 <= c["snr_db"] <= 10 and c["noise_sources"] == ["effects_val"]
            assert ("early" in c["files"]) == (c["rt60"] > 0)
            assert np.sum((x - ref) ** 2) > 1e-3 * np.sum(ref ** 2)
        else:
            np.testing.assert_array_equal(x, ref)
