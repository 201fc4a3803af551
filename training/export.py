"""Write a TSNW weight container from a training checkpoint.

  /usr/bin/python3 training/export.py [--ckpt training/runs/main/best.pt] [--out resources/tsn1f.tsnw]
"""
from __future__ import annotations

import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tsnw  # noqa: E402
from tsnmodel import PRESET, TsnModel  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SEED = 0x7A5E1F03


def load_model(path: str) -> TsnModel:
    ck = torch.load(path, map_location="cpu")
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
    return tsnw.write_blob(tensors, PRESET, model.constants(), seed)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(HERE, "runs", "main", "best.pt"))
    ap.add_argument("--out", default=os.path.join(HERE, "..", "resources", "tsn1f.tsnw"))
    ap.add_argument("--seed", type=lambda s: int(s, 0), default=DEFAULT_SEED)
    args = ap.parse_args()
    blob = blob_from_model(load_model(args.ckpt), args.seed)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as fh:
        fh.write(blob)
    os.replace(tmp, args.out)
    print(f"wrote {args.out}: {len(blob)} bytes")


if __name__ == "__main__":
    main()
