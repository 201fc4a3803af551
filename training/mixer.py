"""On-the-fly training mixtures: speech + noise + room + feedback-like tones, with all targets.

A mixture is built at 48 kHz from the cached sources (data_prep.py) and synthetic generators:
speech with pauses, optionally reverberated by a synthetic room (early reflections + frequency-
dependent exponential tail), one to three noises (recorded, coloured, hum, fan, clicks or typing,
babble, traffic, wind) at an SNR of -5..+20 dB, sometimes a rising howl, then scaled to an input
level of -45..-3 dBFS. Training noise is augmented: playback speed, random EQ, slow level changes,
saturation.
The dereverb target for amount a is early speech (direct path + first 50 ms) + (1 - a) * late tail.
"""
from __future__ import annotations

import glob
import json
import os

import numpy as np
from scipy.signal import fftconvolve

from .controls import ModelControls
from .tsnmodel import FS, HOP, NF, erb_fb_t, level_normaliser, stft

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(HERE, "cache")
SYNTH_SPEECH = ("espeak", "festival")
SYNTH_SHARE = 0.15


class Pool:
    """Clips of one kind (speech or noise) and one split, sampled by source weight."""

    def __init__(self, kind: str, split: str, exclude=()):
        self.sources = []
        for js in sorted(glob.glob(os.path.join(CACHE, kind, "*.json"))):
            name = os.path.basename(js)[:-5]
            if name in exclude or not os.path.exists(js[:-5] + ".f16"):
                continue
            with open(js) as fh:
                idx = [c for c in json.load(fh) if c["split"] == split]
            if not idx:
                continue
            data = np.memmap(js[:-5] + ".f16", dtype=np.float16, mode="r")
            hours = sum(c["length"] for c in idx) / FS / 3600
            self.sources.append(dict(name=name, idx=idx, data=data, hours=hours))
        real = [s for s in self.sources if s["name"] not in SYNTH_SPEECH]
        synth = [s for s in self.sources if s["name"] in SYNTH_SPEECH]
        w = np.array([s["hours"] ** 0.5 for s in real] + [0.0] * len(synth))
        if real:
            w[:len(real)] /= w[:len(real)].sum()
        if synth:
            share = SYNTH_SHARE if real else 1.0
            w[:len(real)] *= (1 - share)
            sh = np.array([s["hours"] for s in synth])
            w[len(real):] = share * sh / sh.sum()
        self.sources = real + synth
        self.weights = w / w.sum() if len(w) else w

    def __bool__(self):
        return bool(self.sources)

    def pick_source(self, rng):
        return self.sources[rng.choice(len(self.sources), p=self.weights)]

    def clip(self, rng, src=None, max_len=None):
        src = src or self.pick_source(rng)
        c = src["idx"][rng.integers(len(src["idx"]))]
        n = c["length"]
        if max_len is not None and n > max_len:
            off = rng.integers(n - max_len + 1)
            n = max_len
        else:
            off = 0
        x = np.asarray(src["data"][c["offset"] + off: c["offset"] + off + n], dtype=np.float32)
        return x, c["bw"], src


# ---------------------------------------------------------------- synthetic signals

def unit_rms(y):
    return y / (np.sqrt(np.mean(np.square(y))) + 1e-12)


def smooth_random(rng, n, seconds_per_point):
    """A slowly varying random curve (zero mean, unit spread) through random points every
    `seconds_per_point` seconds, linearly interpolated."""
    step = max(1, int(seconds_per_point * FS))
    pts = rng.standard_normal(n // step + 2)
    return np.interp(np.arange(n), np.arange(len(pts)) * step, pts)


def shaped_noise(rng, n, alpha=None, lo=None, hi=None):
    """Coloured noise (1/f^alpha power, band-limited to lo..hi Hz) at unit RMS."""
    alpha = rng.uniform(0, 2) if alpha is None else alpha
    nf = n // 2 + 1   # white Gaussian noise drawn directly as its spectrum (saves a transform)
    spectrum = rng.standard_normal(nf) + 1j * rng.standard_normal(nf)
    f = np.maximum(np.fft.rfftfreq(n, 1 / FS), 20.0)
    shape = f ** (-alpha / 2)
    lo = rng.uniform(20, 300) if lo is None else lo
    hi = rng.uniform(3000, 24000) if hi is None else hi
    shape *= 1 / (1 + (lo / f) ** 4) / (1 + (f / hi) ** 2)
    y = np.fft.irfft(spectrum * shape, n)
    if rng.random() < 0.5:  # slow level modulation
        t = np.arange(n) / FS
        y *= 1 + rng.uniform(0, 0.5) * np.sin(2 * np.pi * rng.uniform(0.1, 2) * t + rng.uniform(0, 6))
    return unit_rms(y)


def hum(rng, n):
    """Mains hum: 50/60 Hz with random harmonics, sometimes clipped into a buzz."""
    t = np.arange(n) / FS
    f0 = rng.choice([50.0, 60.0]) * rng.uniform(0.995, 1.005)
    h = np.arange(1, rng.integers(8, 25))
    h = h[h * f0 <= 20000]
    amp = rng.uniform(0.1, 1, len(h)) / h ** rng.uniform(0.3, 1.5)
    y = np.sin(2 * np.pi * f0 * np.outer(t, h) + rng.uniform(0, 6, len(h))) @ amp
    if rng.random() < 0.4:  # buzz
        y = np.clip(y, -0.3 * np.abs(y).max(), 0.3 * np.abs(y).max())
    return y + 0.02 * np.std(y) * rng.standard_normal(n)


def fan(rng, n):
    t = np.arange(n) / FS
    y = shaped_noise(rng, n, alpha=rng.uniform(0.5, 1.5))
    bp = rng.uniform(40, 300)
    wob = 1 + 0.005 * np.sin(2 * np.pi * rng.uniform(0.1, 1) * t)
    phase = 2 * np.pi * np.cumsum(bp * wob) / FS
    tone = sum(rng.uniform(0.2, 1) / k * np.sin(k * phase) for k in range(1, 6))
    return y + rng.uniform(0.2, 1.5) * unit_rms(tone)


def clicks(rng, n):
    """Sparse decaying bursts; half of the time a typing rhythm, each key a press and a release."""
    y = np.zeros(n)
    typing = rng.random() < 0.5
    rate = rng.uniform(3, 10) if typing else rng.uniform(2, 12)
    pos = np.cumsum(rng.exponential(FS / rate, size=int(rate * n / FS * 2) + 2)).astype(int)
    if typing:   # release 40..120 ms after each press, quieter
        rel = pos + rng.integers(int(0.04 * FS), int(0.12 * FS), len(pos))
        pos = np.concatenate([pos, rel])
        amp = np.concatenate([rng.uniform(0.5, 1, len(rel)), rng.uniform(0.1, 0.5, len(rel))])
    else:
        amp = rng.uniform(0.3, 1, len(pos))
    tau = rng.uniform(30, 300)
    for p, a in zip(pos, amp):
        if p >= n - 2000:
            continue
        ln = rng.integers(200, 1500)
        burst = rng.standard_normal(ln) * np.exp(-np.arange(ln) / (tau * rng.uniform(0.7, 1.4)))
        y[p:p + ln] += burst * a
    if rng.random() < 0.7:   # clicks are mostly high-passed (a first difference)
        y = np.diff(y, prepend=0)
    return y + 1e-3 * np.std(y) * rng.standard_normal(n)


def traffic(rng, n):
    """Street rumble: a low-passed brown bed and vehicles passing by (bursts of lower-mid noise
    under smooth swells of 0.5..3 s)."""
    bed = shaped_noise(rng, n, alpha=rng.uniform(1.5, 2.0), lo=20, hi=rng.uniform(150, 800))
    cars = shaped_noise(rng, n, alpha=rng.uniform(0.8, 1.6), lo=rng.uniform(30, 80), hi=rng.uniform(600, 4000))
    t = np.arange(n) / FS
    env = np.zeros(n)
    for _ in range(rng.integers(1, 5)):
        c, w = rng.uniform(-1, n / FS + 1), rng.uniform(0.5, 3.0)
        env += rng.uniform(0.3, 1.5) * np.exp(-0.5 * ((t - c) / (0.4 * w)) ** 2)
    return bed * rng.uniform(0.1, 0.6) + cars * env * rng.uniform(1, 4)


def wind(rng, n):
    """Wind on a microphone: low-frequency noise under a gusting envelope (10..30 dB swings over
    0.2..1 s), with a quieter whistling band that follows the gusts."""
    low = shaped_noise(rng, n, alpha=rng.uniform(1.5, 2.5), lo=rng.uniform(20, 60), hi=rng.uniform(200, 2000))
    env = 10 ** (rng.uniform(10, 30) / 20 * smooth_random(rng, n, rng.uniform(0.2, 1.0)) / 2)
    y = low * env
    if rng.random() < 0.5:
        hiss = shaped_noise(rng, n, alpha=rng.uniform(0, 1), lo=rng.uniform(500, 2000), hi=rng.uniform(3000, 12000))
        y += rng.uniform(0.05, 0.3) * hiss * env ** 1.5
    return y


# ---------------------------------------------------------------- noise augmentation

def random_eq(rng, y, max_db=9.0):
    """Smooth random equaliser: gains of +-max_db at 4..8 points on a log-frequency axis, and
    sometimes a low-pass, so one recording yields many colourings."""
    n = len(y)
    f = np.maximum(np.fft.rfftfreq(n, 1 / FS), 20.0)
    k = rng.integers(4, 9)
    pts = np.linspace(np.log(40), np.log(20000), k)
    g_db = np.interp(np.log(f), pts, rng.uniform(-max_db, max_db, k))
    g = 10 ** (g_db / 20)
    if rng.random() < 0.3:
        g /= 1 + (f / rng.uniform(2000, 12000)) ** 4
    return np.fft.irfft(np.fft.rfft(y) * g, n)


def modulate_level(rng, y):
    """Slow random level changes of 3..15 dB spread (a smooth random curve in dB)."""
    depth = rng.uniform(3, 15)
    return y * 10 ** (depth / 20 * smooth_random(rng, len(y), rng.uniform(0.15, 1.5)) / 2)


def saturate(rng, y):
    """Soft (tanh) or hard clipping of a unit-RMS noise at 1..3 times its RMS."""
    c = rng.uniform(1.0, 3.0)
    return c * np.tanh(y / c) if rng.random() < 0.5 else np.clip(y, -c, c)


def resample_speed(x, factor, n):
    """x played `factor` times faster (linear interpolation), first n samples."""
    pos = np.arange(n) * factor
    return np.interp(pos, np.arange(len(x)), x, right=0.0)


def howl(rng, n):
    """1-3 partials that rise exponentially and saturate, with slight FM."""
    t = np.arange(n) / FS
    y = np.zeros(n)
    start = rng.uniform(0, 0.6) * n / FS
    rise = rng.uniform(0.2, 1.5)
    env = np.where(t < start, 0.0, np.minimum(1.0, np.exp((t - start - rise) / rise * 4.6)))
    env[t < start] = 0
    for _ in range(rng.integers(1, 4)):
        f = np.exp(rng.uniform(np.log(200), np.log(6000)))
        vib = 1 + rng.uniform(0, 0.004) * np.sin(2 * np.pi * rng.uniform(2, 6) * t)
        y += rng.uniform(0.3, 1) * np.sin(2 * np.pi * np.cumsum(f * vib) / FS)
    return y * env


def synthetic_rir(rng, rt60=None):
    """Direct path at sample 0, sparse early reflections up to 50 ms, exponential noise tail
    with faster decay at high frequencies. Returns (rir, early_len)."""
    rt60 = rng.uniform(0.15, 1.2) if rt60 is None else rt60
    n = int(min(1.2 * rt60, 1.0) * FS)
    early_len = int(0.05 * FS)
    h = np.zeros(n)
    h[0] = 1.0
    k = rng.integers(6, 20)
    times = rng.integers(int(0.001 * FS), early_len, size=k)
    h[times] += rng.uniform(-0.8, 0.8, size=k) * np.exp(-6.9 * times / FS / rt60)
    t = np.arange(n) / FS
    tail = np.zeros(n)
    edges = [0, 500, 2000, 6000, 24001]
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / FS)
    for b in range(4):
        band = np.fft.irfft(np.where((f >= edges[b]) & (f < edges[b + 1]), spectrum, 0), n)
        tail += band * np.exp(-6.9 * t / (rt60 * [1.0, 0.9, 0.7, 0.45][b]))
    onset = int(rng.uniform(0.002, 0.01) * FS)
    tail[:onset] *= np.linspace(0, 1, onset)
    drr_db = rng.uniform(-3, 12)
    tail *= np.sqrt(np.sum(h ** 2) / (np.sum(tail ** 2) + 1e-12) * 10 ** (-drr_db / 10))
    return h + tail, early_len


# ---------------------------------------------------------------- mixtures

NOISE_KINDS = ("rec", "colour", "hum", "fan", "clicks", "babble", "traffic", "wind")
# share of each kind in training draws (without recorded noise, its share goes to the synthetic kinds)
NOISE_P = (0.40, 0.10, 0.05, 0.07, 0.08, 0.12, 0.08, 0.10)
# validation groups: each validation clip has one noise of one group, so figures split by group
VAL_KINDS = ("rec", "babble", "clicks", "stationary", "traffic", "wind")
STATIONARY = ("colour", "hum", "fan")


class Mixer:
    def __init__(self, split: str, seconds: float = 3.0, p_clean: float = 0.1, keep_silence: bool = False,
                 snr_range=(-5, 20), augment: bool | None = None):
        self.split = split
        self.p_clean = p_clean          # share of nearly clean mixtures drawn by batch()
        self.snr_range = tuple(snr_range)  # SNR (dB) of the other mixtures drawn by batch()
        self.keep_silence = keep_silence  # batch() keeps mixtures with hops the engine passes through
        self.augment = split == "train" if augment is None else augment  # noise augmentation
        self.n = int(round(seconds * FS / HOP)) * HOP
        self.speech = Pool("speech", split, exclude=() if split == "train" else SYNTH_SPEECH)
        self.noise = Pool("noise", split)
        self.fb_t = erb_fb_t()

    def _speech_track(self, rng):
        n = self.n
        y = np.zeros(n, np.float32)
        src = self.speech.pick_source(rng)
        bws = []
        pos = int(rng.uniform(0, 0.8) * FS) if rng.random() < 0.5 else 0
        while pos < n - FS // 10:
            x, bw, _ = self.speech.clip(rng, src if rng.random() < 0.8 else None, max_len=n - pos)
            x = x * 10 ** (rng.uniform(-4, 4) / 20)
            y[pos:pos + len(x)] = x
            bws.append(bw)
            pos += len(x) + int(rng.exponential(0.3) * FS)
        return y, (min(bws) if bws else FS / 2), src["name"]

    def _recorded(self, rng, n):
        """Recorded clips back to back (short effects with gaps); in training often over a coloured
        bed, so that not every gap is silent. Returns the noise and the names of its sources."""
        y = np.zeros(n)
        names = set()
        pos = 0
        while pos < n:
            x, _, src = self.noise.clip(rng, max_len=n - pos)
            names.add(src["name"])
            y[pos:pos + len(x)] = x
            pos += len(x) + (int(rng.exponential(0.2) * FS) if len(x) < FS else 0)
        if self.augment and rng.random() < 0.7:  # a bed under sparse sound effects, 5..30 dB below them
            y = unit_rms(y) + 10 ** (rng.uniform(-30, -5) / 20) * shaped_noise(rng, n)
        return y, sorted(names)

    def _babble(self, rng, n):
        y = np.zeros(n)
        for _ in range(rng.integers(3, 9)):
            x, _, _ = self.speech.clip(rng, max_len=n)
            off = rng.integers(0, max(1, n - len(x)))
            y[off:off + len(x)] += x * 10 ** (rng.uniform(-6, 0) / 20)
        return y + 1e-3 * rng.standard_normal(n)

    def noise_component(self, rng, kind=None):
        """One noise at unit RMS: (samples, kind, recorded source names). With augmentation a
        recorded or babble noise may be played faster or slower (0.7..1.4), and any kind may get a
        random EQ and slow level changes."""
        if kind is None:
            p = np.array(NOISE_P)
            if not self.noise:
                p[0] = 0
            kind = NOISE_KINDS[rng.choice(len(NOISE_KINDS), p=p / p.sum())]
        n = self.n
        speed = rng.uniform(0.7, 1.4) if self.augment and kind in ("rec", "babble") and rng.random() < 0.4 else 1.0
        m = int(np.ceil(n * speed)) + 1
        names = []
        if kind == "rec":
            y, names = self._recorded(rng, m)
        elif kind == "babble":
            y = self._babble(rng, m)
        else:
            y = dict(colour=shaped_noise, hum=hum, fan=fan, clicks=clicks, traffic=traffic, wind=wind)[kind](rng, n)
        if speed != 1.0:
            y = resample_speed(y, speed, n)
        if self.augment:
            if rng.random() < 0.5:
                y = random_eq(rng, y)
            if rng.random() < 0.3:
                y = modulate_level(rng, y)
        return unit_rms(np.asarray(y[:n], np.float64)), kind, names

    def noise_mix(self, rng, kind=None):
        """The noise of one mixture at unit RMS and what it holds: one noise of `kind` when given
        (validation), otherwise one to three random ones (60/28/12 %) at -10..+10 dB from each
        other, sometimes saturated together (augmentation)."""
        if kind is not None:
            group = STATIONARY if kind == "stationary" else (kind,)
            y, k, names = self.noise_component(rng, group[rng.integers(len(group))])
            return y, dict(kinds=[k], sources=names, saturated=False)
        count = rng.choice(3, p=[0.6, 0.28, 0.12]) + 1
        y, k, names = self.noise_component(rng)
        kinds, sources = [k], list(names)
        for _ in range(count - 1):
            z, k, names = self.noise_component(rng)
            y = y + 10 ** (rng.uniform(-10, 10) / 20) * z
            kinds.append(k)
            sources += names
        y = unit_rms(y)
        sat = self.augment and rng.random() < 0.1
        if sat:
            y = unit_rms(saturate(rng, y))
        return y, dict(kinds=kinds, sources=sorted(set(sources)), saturated=sat)

    def sample(self, rng, amount=None, snr_range=(-5, 20), p_speech=0.92, p_clean=0.1, noise_kind=None,
               p_howl=0.1, p_room=0.55):
        """One mixture and its parts, all scaled alike: mix, target (early + (1 - amount) * late),
        early, late, noise (without howl), fb (howl); bw, vad, amount; `info` says what is in it
        (speech source, noise kinds and sources, SNR, room, nearly clean or not)."""
        n = self.n
        has_speech = rng.random() < p_speech
        if has_speech:
            dry, bw, speech_src = self._speech_track(rng)
        else:
            dry, bw, speech_src = np.zeros(n, np.float32), FS / 2, None
        dry = dry.astype(np.float64)
        # room
        rt60 = 0.0
        if has_speech and rng.random() < p_room:
            rt60 = rng.uniform(0.15, 1.2)
            rir, el = synthetic_rir(rng, rt60)
            rev = fftconvolve(dry, rir)[:n]
            early = fftconvolve(dry, rir[:el])[:n]
        else:
            rev = early = dry
        late = rev - early
        # activity label from the dry track (level-normalised at -26 dBFS active)
        hop_db = 10 * np.log10(np.mean(dry.reshape(-1, HOP) ** 2, axis=1) + 1e-12)
        vad = (hop_db > -56).astype(np.float32)
        act = np.repeat(hop_db > -50, HOP)
        sp_level = np.sqrt(np.mean(rev[act] ** 2)) if act.any() else 10 ** (-26 / 20)
        noise, info = self.noise_mix(rng, noise_kind)
        # some training mixtures (a tenth by default) are nearly clean, so that clean speech stays untouched
        # (no extra draw when p_clean is 0, so the validation set stays reproducible)
        clean = p_clean > 0 and rng.random() < p_clean
        snr = rng.uniform(25, 50) if clean else rng.uniform(*snr_range)
        noise *= sp_level * 10 ** (-snr / 20)
        noise += sp_level * 10 ** (-rng.uniform(45, 70) / 20) * rng.standard_normal(n)  # mic floor
        fb = np.zeros(n)
        if p_howl > 0 and rng.random() < p_howl:
            fb = howl(rng, n)
            fb *= sp_level * 10 ** (rng.uniform(-15, 5) / 20) / (np.max(np.abs(fb)) / np.sqrt(2) + 1e-12)
        mix = rev + noise + fb
        level = 10 ** (rng.uniform(-45, -3) / 20)
        scale = level / (np.sqrt(np.mean(mix ** 2)) + 1e-12)
        scale = min(scale, 0.99 / (np.max(np.abs(mix)) + 1e-12))
        if amount is None:
            u = rng.random()
            amount = 0.0 if u < 0.25 else 1.0 if u < 0.5 else rng.uniform(0, 1)
        target = early + (1 - amount) * late
        comps = dict(mix=mix, target=target, early=early, late=late, noise=noise, fb=fb)
        comps = {k: (v * scale).astype(np.float32) for k, v in comps.items()}
        info.update(speech=speech_src, snr=float(snr), rt60=float(rt60), clean=bool(clean),
                    level_db=float(20 * np.log10(scale * np.sqrt(np.mean(mix ** 2)) + 1e-12)))
        return dict(comps, bw=float(bw), vad=vad, amount=float(amount), info=info)

    def features(self, s):
        return mixture_features(s, self.fb_t)

    def batch(self, rng, size):
        """A list of feature dicts. By default any mixture with a hop the engine would pass through
        without running the network (silence rule) is re-drawn. That rejects most quiet, nearly
        clean mixtures (their pauses fall below the silence threshold) and teaches the network
        that quiet input is noisy; with keep_silence they stay, and the loss holds those hops at
        unity gain as the engine does."""
        out = []
        while len(out) < size:
            f = self.features(self.sample(rng, snr_range=self.snr_range, p_clean=self.p_clean))
            if self.keep_silence or not f["passthrough"].any():
                out.append(f)
        return out


def mixture_features(s, fb_t):
    """Spectra and per-hop/band targets for one mixture (numpy, float32); fb_t: ERB filter bank.
    The band shares (pSpeech, pFeedback, comp) divide each part's own band energy by the sum of
    the parts' energies, so they lie in [0, 1] and comp sums to 1 (the howl counts as noise)."""
    gains, passthrough = level_normaliser(s["mix"])
    xn = stft(s["mix"], gains)
    x = 2 * stft(s["mix"])
    tgt = 2 * stft(s["target"])
    mags = {k: np.abs(2 * stft(s[k])) if s[k].any() else np.zeros(x.shape, np.float32)   # no room, no howl: zeros
            for k in ("early", "late", "noise", "fb")}
    band = {k: (v.astype(np.float64) ** 2) @ fb_t for k, v in mags.items()}
    e_mix = (np.abs(x) ** 2) @ fb_t
    e_tgt = (np.abs(tgt) ** 2) @ fb_t
    tot = band["early"] + band["late"] + band["noise"] + band["fb"] + 1e-20
    info = s.get("info", {})
    return dict(
        xn=xn, x=x, tgt=tgt, late=mags["late"].astype(np.float32), passthrough=passthrough,
        g_erb=np.minimum(1.0, np.sqrt(e_tgt / (e_mix + 1e-20))).astype(np.float32),
        p_speech=(band["early"] / tot).astype(np.float32),
        p_feedback=(band["fb"] / tot).astype(np.float32),
        comp=np.stack([band["early"] / tot, (band["noise"] + band["fb"]) / tot, band["late"] / tot],
                      -1).astype(np.float32),
        vad=s["vad"], bw=s["bw"], amount=s["amount"], clean=bool(info.get("clean", False)))


def collate(items):
    import torch
    t = lambda k: torch.from_numpy(np.stack([it[k] for it in items]))
    xn, x, tgt = t("xn"), t("x"), t("tgt")
    bw = torch.tensor([it["bw"] for it in items], dtype=torch.float32)
    clean = torch.tensor([it.get("clean", False) for it in items], dtype=torch.bool)
    ctrl = torch.tensor([ModelControls.for_dereverb(it["amount"]).as_list() for it in items], dtype=torch.float32)
    extra = {}
    if any(it["passthrough"].any() for it in items):
        extra["passthrough"] = t("passthrough")
    return dict(**extra, nr=xn.real.contiguous(), ni=xn.imag.contiguous(), xr=x.real.contiguous(),
                xi=x.imag.contiguous(), sr=tgt.real.contiguous(), si=tgt.imag.contiguous(),
                g_erb=t("g_erb"), p_speech=t("p_speech"), p_feedback=t("p_feedback"),
                late=t("late"), comp=t("comp"), vad=t("vad"), bw=bw, clean=clean, controls=ctrl)
