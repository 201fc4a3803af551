"""The cache keeps every copy of a held-out noise clip out of the training sources."""
import json
import os

import numpy as np

from training import data_prep


def test_copies_of_held_out_clips_are_left_out_of_training_noise(tmp_path, monkeypatch):
    monkeypatch.setattr(data_prep, "CACHE", str(tmp_path))
    rng = np.random.default_rng(0)
    held = rng.standard_normal(22050).astype(np.float32) * 0.1      # a held-out clip at 22.05 kHz
    other = rng.standard_normal(22050).astype(np.float32) * 0.1
    exclude = {data_prep.fingerprint(data_prep.prepared(held, 22050, False))}
    w = data_prep.CacheWriter("noise", "some_game", exclude)
    w.add(held * 0.5, 22050, "g", "train", False)   # the same recording at another level (levelled alike)
    w.add(other, 22050, "g", "train", False)
    w.close()
    with open(os.path.join(tmp_path, "noise", "some_game.json")) as fh:
        index = json.load(fh)
    assert len(index) == 1 and w.excluded == 1
    stored = np.fromfile(os.path.join(tmp_path, "noise", "some_game.f16"), np.float16)
    assert data_prep.fingerprint(stored) == data_prep.fingerprint(data_prep.prepared(other, 22050, False))
