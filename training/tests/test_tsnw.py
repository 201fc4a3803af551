"""Byte layout and scrambling of the weight container, checked against an independent
word-by-word reference of the format and the shared tiny test vector."""
import os
import struct
import unittest

import numpy as np

from training import tsnw

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED_VECTOR = os.path.join(REPO, "tests", "data", "tiny_scrambled.tsnw")

TINY = {"meta.cfg_floats": np.array([1, 2, 3, 4], np.float32),
        "a.weight": np.array([[0, 0.5, 1], [1.5, 2, 2.5]], np.float32),
        "b": np.array(-1.25, np.float32)}
TINY_CONSTS = [256, 5, 64, 112, 16, 2, 80, 64, 96, 481]
TINY_SEED = 0x1234ABCD


def reference_bytes(records, preset, consts, seed):
    """Straightforward per-word encoding, written independently of the module under test."""
    out = b"TSNW" + struct.pack("<II", 1, len(preset)) + preset.encode()
    out += struct.pack("<10I", *consts) + struct.pack("<II", seed, len(records))
    t = 0
    for name, shape, data in records:
        out += struct.pack("<I", len(name)) + name.encode()
        out += struct.pack("<I", len(shape)) + b"".join(struct.pack("<I", d) for d in shape)
        out += struct.pack("<I", len(data))
        x = seed ^ t
        for v in data:
            w = struct.unpack("<I", struct.pack("<f", v))[0]
            x = (1664525 * x + 1013904223) & 0xFFFFFFFF
            out += struct.pack("<I", w ^ x)
        t = (t + 0x9E3779B9) & 0xFFFFFFFF
    return out


class TinyVector(unittest.TestCase):
    def expected(self):
        return reference_bytes([("meta.cfg_floats", [4], [1, 2, 3, 4]),
                                ("a.weight", [2, 3], [0, 0.5, 1, 1.5, 2, 2.5]),
                                ("b", [], [-1.25])], "tiny", TINY_CONSTS, TINY_SEED)

    def test_writer_matches_reference_encoding(self):
        blob = tsnw.write_blob(TINY, "tiny", TINY_CONSTS, TINY_SEED)
        self.assertEqual(blob, self.expected())

    def test_record_order_does_not_depend_on_dict_order(self):
        shuffled = {k: TINY[k] for k in ["b", "a.weight", "meta.cfg_floats"]}
        self.assertEqual(tsnw.write_blob(shuffled, "tiny", TINY_CONSTS, TINY_SEED), self.expected())

    @unittest.skipUnless(os.path.exists(SHARED_VECTOR), "shared C++ vector not merged yet")
    def test_matches_shared_cpp_vector(self):
        with open(SHARED_VECTOR, "rb") as f:
            self.assertEqual(tsnw.write_blob(TINY, "tiny", TINY_CONSTS, TINY_SEED), f.read())

    def test_round_trip_plain_and_scrambled(self):
        rng = np.random.default_rng(1)
        tensors = {"meta.cfg_floats": rng.standard_normal(10).astype(np.float32),
                   "z.big": rng.standard_normal((37, 3000)).astype(np.float32),
                   "c": rng.standard_normal((2, 1, 2, 3)).astype(np.float32)}
        for seed in (0, 0xDEADBEEF):
            parsed = tsnw.read_blob(tsnw.write_blob(tensors, "df256_h112", TINY_CONSTS, seed))
            self.assertEqual(parsed["preset"], "df256_h112")
            self.assertEqual(parsed["constants"], TINY_CONSTS)
            for name, arr in tensors.items():
                np.testing.assert_array_equal(parsed["tensors"][name], arr)

    def test_zero_seed_stores_plain_floats(self):
        blob = tsnw.write_blob({"x": np.array([1.5], np.float32)}, "p", TINY_CONSTS, 0)
        self.assertEqual(blob[-4:], struct.pack("<f", 1.5))

    def test_long_stream_matches_stepwise_generator(self):
        x, ref = 0xCAFEBABE, []
        for _ in range(2500):
            x = (1664525 * x + 1013904223) & 0xFFFFFFFF
            ref.append(x)
        np.testing.assert_array_equal(tsnw.lcg_stream(0xCAFEBABE, 2500), np.array(ref, np.uint32))


if __name__ == "__main__":
    unittest.main()
