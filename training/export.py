"""Write a TSNW weight container from a training checkpoint, together with its parity fixture.

  /usr/bin/python3 training/export.py [--ckpt training/runs/main/best.pt] [--out resources/tsn1f.tsnw]
      [--parity tests/data/tsn1f_parity.tsnt]

The parity fixture (dump_parity.py) is recorded from the very bytes written to --out and carries
their checksum, so the C++ parity test can tell a fixture of other weights from a mismatch. It
goes to tests/data/tsn1f_parity.tsnt for the default --out, otherwise beside --out
(<name>_parity.tsnt).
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
DEFAULT_OUT = os.path.join(HERE, "..", "resources", "tsn1f.tsnw")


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


def parity_path_for(out: str) -> str:
    if os.path.abspath(out) == os.path.abspath(DEFAULT_OUT):
        return os.path.join(HERE, "..", "tests", "data", "tsn1f_parity.tsnt")
    return os.path.splitext(out)[0] + "_parity.tsnt"


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default=os.path.join(HERE, "runs", "main", "best.pt"))
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--seed", type=lambda s: int(s, 0), default=DEFAULT_SEED)
    ap.add_argument("--parity", default=None, help="parity fixture path (see above)")
    args = ap.parse_args(argv)
    import dump_parity  # it imports this module
    parity = args.parity or parity_path_for(args.out)
    blob = blob_from_model(load_model(args.ckpt), args.seed)
    fixture = dump_parity.fixture_bytes(blob)
    dump_parity.write_file(args.out, blob)
    dump_parity.write_file(parity, fixture)
    print(f"wrote {args.out}: {len(blob)} bytes, {parity}: {len(fixture)} bytes")


if __name__ == "__main__":
    main()
