"""The parity fixture that the C++ engine test reads: export writes it together with the weights,
it carries their checksum, and it reads back to exactly what the PyTorch model recorded."""
import os
import tempfile
import unittest

import numpy as np
import torch

from training import dump_parity, export
from training.tsnmodel import TsnModel, level_normaliser

torch.set_num_threads(1)


class Checksum(unittest.TestCase):
    def test_fnv1a_matches_published_vectors(self):
        for data, want in [(b"", 0x811C9DC5), (b"a", 0xE40C292C), (b"foobar", 0xBF9CF968)]:
            self.assertEqual(dump_parity.fnv1a32(data), want, data)

    def test_32_bit_values_survive_storage_as_float32_halves(self):
        for v in (0, 1, 0x01000001, 0xFFFFFFFF):
            halves = dump_parity.split16(v).astype(np.float32)
            self.assertEqual(dump_parity.join16(halves), v)


class Fixture(unittest.TestCase):
    def test_signal_covers_both_normaliser_branches_without_silence(self):
        gains, passthrough = level_normaliser(dump_parity.fixture_signal())
        self.assertFalse(passthrough.any())
        self.assertTrue((gains == 1).any())
        self.assertGreater(float(gains.max()), 1.5)

    def test_export_writes_weights_and_a_fixture_that_reads_back_as_recorded(self):
        torch.manual_seed(0)
        model = TsnModel().eval()
        with tempfile.TemporaryDirectory() as tmp:
            ckpt = os.path.join(tmp, "m.pt")
            torch.save({"arch": model.arch, "model": model.state_dict()}, ckpt)
            out = os.path.join(tmp, "w.tsnw")
            export.main(["--ckpt", ckpt, "--out", out])
            with open(out, "rb") as fh:
                blob = fh.read()
            with open(os.path.join(tmp, "w_parity.tsnt"), "rb") as fh:
                data = fh.read()
        self.assertEqual(blob, export.blob_from_model(model))
        self.assertEqual(data[:4], b"TSNT")
        self.assertLess(len(data), 1 << 20)
        fx = dump_parity.read_fixture(data)
        self.assertEqual(fx["weights_fnv1a"], dump_parity.fnv1a32(blob))
        self.assertEqual(fx["weights_size"], len(blob))

        rec = dump_parity.record(model, dump_parity.fixture_signal())
        for key in dump_parity.FIXTURE_KEYS:
            np.testing.assert_array_equal(fx[key], rec[key], err_msg=key)
        hops = fx["df_record_hops"].astype(int)
        n_hops = rec["band_gains"].shape[0]
        self.assertEqual((hops[0], hops[-1]), (0, n_hops - 1))
        self.assertTrue((np.diff(hops) > 0).all())
        np.testing.assert_array_equal(fx["df_records"], rec["df_records"][hops])

    def test_reader_refuses_a_weight_container(self):
        torch.manual_seed(0)
        with self.assertRaises(ValueError):
            dump_parity.read_fixture(export.blob_from_model(TsnModel()))


if __name__ == "__main__":
    unittest.main()
