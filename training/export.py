"""Write a TSNW weight container from a training checkpoint, together with its parity fixture.

  /usr/bin/python3 -m training.export [--ckpt training/runs/main/best.pt] [--out resources/tsn1f.tsnw]
      [--parity tests/data/tsn1f_parity.tsnt]

The parity fixture (dump_parity.py) is recorded from the very bytes written to --out and carries
their checksum, so the C++ parity test can tell a fixture of other weights from a mismatch. It
goes to tests/data/tsn1f_parity.tsnt for the default --out, otherwise beside --out
(<name>_parity.tsnt).
"""
from __future__ import annotations

import argparse
import os

from . import dump_parity
from .checkpoint import DEFAULT_SEED, blob_from_model, load_model

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "resources", "tsn1f.tsnw")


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
    parity = args.parity or parity_path_for(args.out)
    blob = blob_from_model(load_model(args.ckpt), args.seed)
    fixture = dump_parity.fixture_bytes(blob)
    dump_parity.write_file(args.out, blob)
    dump_parity.write_file(parity, fixture)
    print(f"wrote {args.out}: {len(blob)} bytes, {parity}: {len(fixture)} bytes")


if __name__ == "__main__":
    main()
