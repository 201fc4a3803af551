"""The ideal-gain bound: the mask reaches the wanted signal when aligned, and misses onsets when late."""
import unittest

import numpy as np

from training.oracle import oracle_output
from training.tsnmodel import FS, HOP


def si_sdr(ref, est):
    a = np.dot(est, ref) / np.dot(ref, ref)
    return 10 * np.log10(np.sum((a * ref) ** 2) / np.sum((a * ref - est) ** 2))


class OracleBound(unittest.TestCase):
    def setUp(self):
        rng = np.random.default_rng(3)
        n = 40 * HOP
        t = np.arange(n) / FS
        self.onset = 20 * HOP
        # a harmonic burst that starts in the middle, under white noise at about 0 dB
        self.speech = np.where(np.arange(n) >= self.onset,
                               sum(np.sin(2 * np.pi * 180 * k * t) / k for k in range(1, 12)), 0.0)
        self.noise = 0.6 * rng.standard_normal(n)
        self.mix = self.speech + self.noise

    def test_mask_toward_the_mixture_itself_is_transparent(self):
        y = oracle_output(self.mix, self.mix, lag=0)
        self.assertEqual(len(y), len(self.mix))
        np.testing.assert_allclose(y[HOP:-HOP], self.mix[HOP:-HOP], atol=1e-4)

    def test_late_mask_keeps_the_gain_of_two_hops_earlier(self):
        cases = {0: None, 2: None}
        for lag in cases:
            y = oracle_output(self.mix, self.speech, lag)
            onset_hop = slice(self.onset, self.onset + HOP)
            cases[lag] = (si_sdr(self.speech[self.onset:], y[self.onset:]),
                          np.sum(y[onset_hop] ** 2) / np.sum(self.speech[onset_hop] ** 2))
        base = si_sdr(self.speech[self.onset:], self.mix[self.onset:])
        self.assertGreater(cases[0][0], cases[2][0])
        self.assertGreater(cases[2][0], base)
        # the first hop of the burst still gets the noise-only mask when it arrives two hops late
        self.assertGreater(cases[0][1], 0.5)
        self.assertLess(cases[2][1], 0.2)


if __name__ == "__main__":
    unittest.main()
