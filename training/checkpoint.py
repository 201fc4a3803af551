"""Checkpoints and weight containers: the one place that reads and writes them.

A training checkpoint is a torch pickle with at least "model" (a state dict) and usually "arch"
(TsnModel keyword arguments); `latest.pt` adds the optimiser, counters and weight average. A TSNW
container (`tsnw.py`) holds the same weights in the format the C++ engine reads.
"""
from __future__ import annotations

import os

import numpy as np
import torch

from . import tsnw
from .tsnmodel import TsnModel

DEFAULT_SEED = 0x7A5E1F03   # scramble seed of the shipped container


def plain(obj):
    """numpy scalars and arrays as Python numbers and lists, through dicts, lists and tuples: a
    pickle that names numpy's modules cannot be read with another numpy major version (numpy 2
    pickles numpy._core, which numpy 1 lacks), and the trainer and the other tools may differ."""
    if isinstance(obj, dict):
        return {k: plain(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return type(obj)(plain(v) for v in obj)
    if isinstance(obj, (np.generic, np.ndarray)):
        return obj.tolist()
    return obj


def save_atomic(obj, path: str):
    """torch.save through a temporary file, so a reader never sees half a checkpoint; numpy
    values are stored as plain Python values (see plain)."""
    tmp = path + ".tmp"
    torch.save(plain(obj), tmp)
    os.replace(tmp, path)


def load(path: str) -> dict:
    # Our own checkpoints hold numpy scalars and plain records beside the tensors;
    # torch 2.6 and later refuse those unless asked to read the whole pickle.
    return torch.load(path, map_location="cpu", weights_only=False)


def load_model(path: str) -> TsnModel:
    ck = load(path)
    model = TsnModel(**ck.get("arch", {}))
    model.load_state_dict(ck["model"])
    model.eval()
    return model


def model_from_blob(blob: bytes) -> TsnModel:
    parsed = tsnw.read_blob(blob)
    c = parsed["constants"]
    model = TsnModel(core_hidden=c[3], core_blocks=c[5], smoother_hidden=c[7], df_hidden=c[8])
    sd = {k: torch.from_numpy(np.array(v)).reshape(model.state_dict()[k].shape)
          for k, v in parsed["tensors"].items()}
    model.load_state_dict(sd)
    model.eval()
    return model


def blob_from_model(model: TsnModel, seed: int = DEFAULT_SEED) -> bytes:
    tensors = {k: v.detach().cpu().numpy().astype(np.float32) for k, v in model.state_dict().items()}
    # The preset names the deep-filter width and the core size, as the embedded blob's "df256_h112".
    preset = f"df256_h{model.arch['core_hidden']}"
    return tsnw.write_blob(tensors, preset, model.constants(), seed)
