"""The voice network in PyTorch, computing what the C++ engine computes hop by hop.

Two forms share one set of modules:
  * sequence form (`TsnModel.forward`): all hops of a clip at once, used for training;
  * streaming form (`TsnModel.step` with a `StreamState`): one hop per call, as the runtime runs it.
Both give the same numbers (tests/test_model.py).

Also here: the framing (window, 960-point FFT scaled 1/960, hop 480), the engine's level
normaliser, the ERB layouts, and the conversion of the network outputs into the per-bin gains that
the audio path applies (deep-filter magnitude ratios below bin 256, band-power-weighted ERB gains
above).
"""
from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

FS = 48000
HOP = 480
WIN = 960
NF = 481
DF_BINS = 256
DF_ORDER = 5
NB_ERB = 64
CORE_WIDTH = 16
CORE_CH = 80

# meta.cfg_floats: [0..3 unused by the runtime, 4 ERB feature divisor, 5 LF compression exponent,
# 6 ERB mean reset (dB), 7 LF magnitude reset, 8 smoother beta bound, 9 running-norm decay alpha]
DEFAULT_CFG = [0.0, 0.0, 0.0, 0.0, 40.0, 0.5, -60.0, 0.01, 0.9, 0.99]


# ---------------------------------------------------------------- framing and layouts

def analysis_window() -> np.ndarray:
    i = np.arange(WIN, dtype=np.float32)
    s = np.sin(np.float32(np.pi) * (i + np.float32(0.5)) / np.float32(WIN)).astype(np.float32)
    return np.sin(np.float32(np.pi / 2) * s * s).astype(np.float32)


def erb_widths(nb_bands: int, min_bins: int) -> list[int]:
    """Band sizes of DeepFilterNet's ERB rule for 48 kHz / 960-point FFT (single precision)."""
    f32 = np.float32
    erb = lambda f: f32(9.265) * np.log1p(f32(f) / f32(228.84552))
    step = f32(erb(24000.0) / f32(nb_bands))
    prev, carried, sizes = 0, 0, []
    for i in range(1, nb_bands + 1):
        f = f32(228.84552) * (np.exp(f32(i) * step / f32(9.265)) - f32(1))
        b = int(math.floor(float(f / f32(50)) + 0.5))
        n = b - prev - carried
        if n < min_bins:
            carried, n = min_bins - n, min_bins
        else:
            carried = 0
        sizes.append(n)
        prev = b
    sizes[-1] += 1
    excess = sum(sizes) - NF
    if excess > 0:
        sizes[-1] -= excess
    return sizes


def band32_layout() -> tuple[np.ndarray, np.ndarray]:
    """The runtime's 32-band ErbBandLayout: (start[33], size[32])."""
    size = np.array(erb_widths(32, 2), np.int64)
    start = np.concatenate([[0], np.cumsum(size)])
    return start, size


def erb_fb_t(nb_bands: int = NB_ERB) -> np.ndarray:
    """[481, nb] bin-to-band weights: rectangular bands, each band's row weights averaging power."""
    sizes = erb_widths(nb_bands, 1)
    fb = np.zeros((NF, nb_bands), np.float32)
    k = 0
    for b, n in enumerate(sizes):
        fb[k:k + n, b] = 1.0 / n
        k += n
    return fb


WINDOW = analysis_window()


def stft(x: np.ndarray, gains: np.ndarray | None = None) -> np.ndarray:
    """Hop n windows [x[(n-1)*480 : n*480], x[n*480:(n+1)*480]] (zeros before the start) and
    returns fft/960, shape [n_hops, 481] complex64. `gains` [n_hops] scales each hop's samples
    (the engine's level normaliser) before framing."""
    n_hops = len(x) // HOP
    h = x[:n_hops * HOP].reshape(n_hops, HOP).astype(np.float32)
    if gains is not None:
        h = h * gains[:, None].astype(np.float32)
    prev = np.concatenate([np.zeros((1, HOP), np.float32), h[:-1]], axis=0)
    v = np.concatenate([prev, h], axis=1) * WINDOW
    return (np.fft.rfft(v.astype(np.float64), axis=1) / WIN).astype(np.complex64)


def istft(X: np.ndarray) -> np.ndarray:
    """Overlap-add inverse of `stft` (the window is power complementary)."""
    v = np.fft.irfft(X.astype(np.complex128) * WIN, n=WIN, axis=-1) * WINDOW
    n = X.shape[-2]
    y = np.zeros(X.shape[:-2] + ((n + 1) * HOP,))
    y[..., :n * HOP] += v[..., :HOP].reshape(X.shape[:-2] + (n * HOP,))
    y[..., HOP:] += v[..., HOP:].reshape(X.shape[:-2] + (n * HOP,))
    return y[..., HOP:].astype(np.float32)  # output hop n ends where input hop n ends


def level_normaliser(x: np.ndarray):
    """The engine's per-hop level normaliser and silence rule (fresh state).

    Returns (norm_gain [n], passthrough [n] bool): passthrough marks hops the engine does not feed
    to the network (silent hops, or the first hop after silence when its signal starts late)."""
    n_hops = len(x) // HOP
    h = x[:n_hops * HOP].reshape(n_hops, HOP).astype(np.float32)
    peak = np.abs(h).max(axis=1)
    rms = np.sqrt((h.astype(np.float64) ** 2).mean(axis=1))
    gains = np.ones(n_hops, np.float32)
    passthrough = np.zeros(n_hops, bool)
    level, silent = np.float32(0.001), True
    for n in range(n_hops):
        level = max(np.float32(level * np.float32(0.9672)), np.float32(rms[n]))
        g = np.float32(min(max(np.float32(0.001) / max(np.float32(1e-9), level), 1.0), 100.0))
        gains[n] = g
        # The silence threshold compares the raw hop peak (a constant 1e-4 input stays silent
        # however far the normaliser has raised its gain); the onset test looks at the scaled hop.
        p = peak[n]
        if silent and p >= 3e-4 and np.all(np.abs(h[n, :48] * (g if g > 1 else 1)) < 3e-4):
            passthrough[n] = True
        elif p < 3e-4:
            silent = True
            passthrough[n] = True
        else:
            silent = False
    return gains, passthrough


# ---------------------------------------------------------------- layers

class CausalConv(nn.Module):
    """Conv over (time, frequency): kT taps in time with one hop of history, grouped, zero-padded
    in frequency; optional per-channel PReLU. Tensor names: conv.weight, conv.bias, act.weight."""

    def __init__(self, cin, cout, kt, kf, stride, pad, groups, act=True):
        super().__init__()
        self.kt = kt
        self.conv = nn.Conv2d(cin, cout, (kt, kf), stride=(1, stride), padding=(0, pad), groups=groups)
        self.act = nn.PReLU(cout, init=0.25) if act else None

    def forward(self, x, hist=None):
        """x [B, C, T, F]; hist [B, C, 1, F] (previous hop) or None for zeros."""
        if self.kt > 1:
            if hist is None:
                x = F.pad(x, (0, 0, self.kt - 1, 0))
            else:
                x = torch.cat([hist, x], dim=2)
        y = self.conv(x)
        return self.act(y) if self.act is not None else y


class DecoderConv(nn.Module):
    """Skip concatenation ([x; skip] along channels), causal conv with PReLU, optional ×2
    frequency interleave of channel pairs."""

    def __init__(self, cin, cout, interleave):
        super().__init__()
        self.conv = CausalConv(cin, cout, 2, 3, 1, 1, 2)
        self.interleave = interleave

    def forward(self, x, skip, hist=None):
        cat = torch.cat([x, skip], dim=1)
        z = self.conv(cat, hist)
        if self.interleave:
            b, c, t, w = z.shape
            z = z.reshape(b, c // 2, 2, t, w).permute(0, 1, 3, 4, 2).reshape(b, c // 2, t, 2 * w)
        return z, cat


class GruWrap(nn.Module):
    """Holds an nn.GRU as `.gru` so that tensor names read '<prefix>.gru.weight_ih_l0'."""

    def __init__(self, nin, nh):
        super().__init__()
        self.gru = nn.GRU(nin, nh, batch_first=True)


class CoreBlock(nn.Module):
    def __init__(self, hidden):
        super().__init__()
        self.intra_fwd = GruWrap(CORE_CH, hidden)
        self.intra_bwd = GruWrap(CORE_CH, hidden)
        self.inter = GruWrap(CORE_CH, hidden)
        self.intra_proj = nn.Linear(2 * hidden, CORE_CH)
        self.inter_proj = nn.Linear(hidden, CORE_CH)
        self.intra_ln = nn.LayerNorm(CORE_CH, eps=1e-5)
        self.inter_ln = nn.LayerNorm(CORE_CH, eps=1e-5)

    def forward(self, x, h_inter=None):
        """x [B, T, P, C]; h_inter [1, B*P, H] or None. Returns (x, new h_inter)."""
        b, t, p, c = x.shape
        xf = x.reshape(b * t, p, c)
        fwd, _ = self.intra_fwd.gru(xf)
        bwd, _ = self.intra_bwd.gru(xf.flip(1))
        u = self.intra_ln(xf + self.intra_proj(torch.cat([fwd, bwd.flip(1)], dim=-1)))
        u = u.reshape(b, t, p, c).permute(0, 2, 1, 3).reshape(b * p, t, c)
        s, h = self.inter.gru(u, h_inter)
        x = self.inter_ln(u + self.inter_proj(s))
        return x.reshape(b, p, t, c).permute(0, 2, 1, 3), h


class Film(nn.Module):
    def __init__(self, n_heads):
        super().__init__()
        self.trunk = nn.Sequential(nn.Linear(4, 32))
        self.heads = nn.ModuleList([nn.Linear(32, 2 * CORE_CH) for _ in range(n_heads)])

    def forward(self, controls):
        trunk = torch.tanh(self.trunk(controls))
        return [h(trunk) for h in self.heads]


def film_apply(x, head, channel_dim):
    gamma, beta = head[:, :CORE_CH], head[:, CORE_CH:]
    shape = [x.shape[0]] + [1] * (x.dim() - 1)
    shape[channel_dim] = CORE_CH
    return (1 + gamma.reshape(shape)) * x + beta.reshape(shape)


class ErbFe(nn.Module):
    def __init__(self):
        super().__init__()
        self.register_buffer("fb_t", torch.from_numpy(erb_fb_t()))


class Meta(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.register_buffer("cfg_floats", torch.tensor(cfg, dtype=torch.float32))


class Smoother(nn.Module):
    def __init__(self, hidden):
        super().__init__()
        self.gru = GruWrap(2 * NB_ERB, hidden)
        self.lin = nn.Linear(hidden, NB_ERB)


# ---------------------------------------------------------------- the network

@dataclass
class StreamState:
    erb_mean: torch.Tensor      # [B, 64]
    lf_mag: torch.Tensor        # [B, 256]
    conv_hist: dict             # name -> [B, C, 1, F]
    inter: list                 # per block [1, B*16, H]
    smoother_h: torch.Tensor    # [1, B, H7]
    g_prev: torch.Tensor        # [B, 64]


class TsnModel(nn.Module):
    def __init__(self, core_hidden=112, core_blocks=2, smoother_hidden=64, df_hidden=96, cfg=None):
        super().__init__()
        self.arch = dict(core_hidden=core_hidden, core_blocks=core_blocks,
                         smoother_hidden=smoother_hidden, df_hidden=df_hidden)
        self.meta = Meta(cfg if cfg is not None else DEFAULT_CFG)
        self.erb_fe = ErbFe()
        self.enc_erb = nn.ModuleList([CausalConv(1, 16, 2, 3, 1, 1, 1), CausalConv(16, 24, 2, 3, 2, 1, 2),
                                      CausalConv(24, 32, 2, 3, 2, 1, 2)])
        self.enc_lf = nn.ModuleList([CausalConv(2, 16, 2, 5, 4, 2, 1), CausalConv(16, 24, 2, 5, 4, 2, 2)])
        self.fusion = nn.Conv2d(56, CORE_CH, 1)
        self.fusion_act = nn.PReLU(CORE_CH, init=0.25)
        self.film = Film(core_blocks + 1)
        self.core = nn.ModuleList([CoreBlock(core_hidden) for _ in range(core_blocks)])
        self.df_h1 = nn.Linear(CORE_CH, df_hidden)
        self.df_act = nn.PReLU(1, init=0.25)
        self.df_h2 = nn.Linear(df_hidden, 2 * DF_ORDER * (DF_BINS // CORE_WIDTH))
        self.dec = nn.ModuleList([DecoderConv(CORE_CH + 32, 48, True), DecoderConv(48, 32, True),
                                  DecoderConv(32, 16, False)])
        self.head_gain = nn.Conv2d(16, 1, 1)
        self.head_pspeech = nn.Conv2d(16, 1, 1)
        self.head_pfeedback = nn.Conv2d(16, 1, 1)
        self.head_comp = nn.Conv2d(16, 3, 1)
        self.head_vad = nn.Linear(16, 1)
        self.smoother = Smoother(smoother_hidden)
        fb = self.erb_fe.fb_t
        self.register_buffer("bin_norm", 1.0 / torch.clamp(fb.sum(dim=1), min=1e-6), persistent=False)
        self._init_weights()

    def _init_weights(self):
        # Start close to "keep everything": gains near 1, identity deep filter on the newest tap.
        with torch.no_grad():
            self.head_gain.bias.fill_(2.0)
            self.df_h2.weight.mul_(0.1)
            self.df_h2.bias.zero_()
            self.df_h2.bias.view(DF_BINS // CORE_WIDTH, DF_ORDER, 2)[:, 0, 0] = 1.0
            self.smoother.lin.bias.fill_(-2.0)

    @property
    def cfg(self):
        return self.meta.cfg_floats

    def constants(self):
        a = self.arch
        return [DF_BINS, DF_ORDER, NB_ERB, a["core_hidden"], CORE_WIDTH, a["core_blocks"], CORE_CH,
                a["smoother_hidden"], a["df_hidden"], NF]

    # ---------------- features (no trainable parameters)

    def features(self, xr, xi, erb_mean=None, lf_mag=None):
        """xr, xi [B, T, 481] normalised spectrum. Returns erb feature [B,T,64], lf [B,2,T,256] and
        the final running states."""
        cfg = self.cfg
        alpha = float(cfg[9])
        b, t, _ = xr.shape
        p = xr * xr + xi * xi
        e = torch.matmul(p, self.erb_fe.fb_t)
        lev = 10.0 * torch.log10(e + 1e-10)
        mean = erb_mean if erb_mean is not None else torch.full((b, NB_ERB), float(cfg[6]), device=xr.device)
        r = torch.sqrt(xr[..., :DF_BINS] ** 2 + xi[..., :DF_BINS] ** 2 + 1e-12)
        s = r ** float(cfg[5])
        mag = lf_mag if lf_mag is not None else torch.full((b, DF_BINS), float(cfg[7]), device=xr.device)
        means, mags = [], []
        for n in range(t):
            mean = (1 - alpha) * lev[:, n] + alpha * mean
            mag = alpha * mag + (1 - alpha) * s[:, n]
            means.append(mean)
            mags.append(mag)
        means = torch.stack(means, 1)
        mags = torch.stack(mags, 1)
        erb_feat = (lev - means) / float(cfg[4])
        w = (s / r) / (mags + 1e-4)
        lf = torch.stack([xr[..., :DF_BINS] * w, xi[..., :DF_BINS] * w], dim=1)
        return erb_feat, lf, mean, mag

    # ---------------- network body

    def _body(self, erb_feat, lf, controls, state: StreamState | None):
        """erb_feat [B,T,64], lf [B,2,T,256]. With `state` (T must be 1) uses and updates it."""
        hist = state.conv_hist if state is not None else None

        def run(name, layer, x):
            h = hist.get(name) if hist is not None else None
            y = layer(x, h)
            if hist is not None:
                hist[name] = x[:, :, -1:].detach().clone()
            return y

        def run_dec(name, layer, x, skip):
            h = hist.get(name) if hist is not None else None
            y, cat = layer(x, skip, h)
            if hist is not None:
                hist[name] = cat[:, :, -1:].detach().clone()
            return y

        films = self.film(controls)
        x0 = erb_feat.unsqueeze(1)
        e0 = run("enc_erb.0", self.enc_erb[0], x0)
        e1 = run("enc_erb.1", self.enc_erb[1], e0)
        e2 = run("enc_erb.2", self.enc_erb[2], e1)
        l0 = run("enc_lf.0", self.enc_lf[0], lf)
        l1 = run("enc_lf.1", self.enc_lf[1], l0)
        f = self.fusion_act(self.fusion(torch.cat([e2, l1], dim=1)))
        f = film_apply(f, films[0], 1)                       # [B, 80, T, 16]
        x = f.permute(0, 2, 3, 1)                            # [B, T, 16, 80]
        new_inter = []
        for i, blk in enumerate(self.core):
            h0 = state.inter[i] if state is not None else None
            x, h = blk(x, h0)
            new_inter.append(h)
            x = film_apply(x, films[i + 1], 3)
        if state is not None:
            state.inter = [h.detach() for h in new_inter]
        b, t = x.shape[:2]
        d = self.df_h2(self.df_act(self.df_h1(x)))           # [B, T, 16, 160]
        df = d.reshape(b, t, DF_BINS, DF_ORDER, 2)           # bin 16p+l, tap, (re, im)
        c0 = x.permute(0, 3, 1, 2)                           # [B, 80, T, 16]
        d0 = run_dec("dec.0", self.dec[0], c0, e2)
        d1 = run_dec("dec.1", self.dec[1], d0, e1)
        d2 = run_dec("dec.2", self.dec[2], d1, e0)           # [B, 16, T, 64]
        g_raw = torch.sigmoid(self.head_gain(d2)[:, 0])
        p_speech = torch.sigmoid(self.head_pspeech(d2)[:, 0])
        p_fb = torch.sigmoid(self.head_pfeedback(d2)[:, 0])
        comp = torch.sigmoid(self.head_comp(d2)).permute(0, 2, 3, 1)   # [B, T, 64, 3]
        vad = torch.sigmoid(self.head_vad(d2.mean(dim=3).transpose(1, 2)))[..., 0]  # [B, T]
        return dict(g_raw=g_raw, df=df, p_speech=p_speech, p_feedback=p_fb, comp=comp, vad=vad)

    def _smooth(self, g_raw, h, g_prev):
        bound = float(self.cfg[8])
        gains, betas = [], []
        for n in range(g_raw.shape[1]):
            q = torch.cat([g_raw[:, n], g_prev], dim=-1).unsqueeze(1)
            o, h = self.smoother.gru.gru(q, h)
            beta = torch.clamp(torch.sigmoid(self.smoother.lin(o[:, 0])), min=0.0, max=bound)
            g_prev = (1 - beta) * g_raw[:, n] + beta * g_prev
            gains.append(g_prev)
            betas.append(beta)
        return torch.stack(gains, 1), torch.stack(betas, 1), h, g_prev

    def forward(self, xr, xi, controls):
        """Sequence form from a reset state. xr, xi [B, T, 481] normalised spectrum; controls [B, 4]."""
        erb_feat, lf, _, _ = self.features(xr, xi)
        out = self._body(erb_feat, lf, controls, None)
        b = xr.shape[0]
        h0 = torch.zeros(1, b, self.arch["smoother_hidden"], device=xr.device)
        g0 = torch.ones(b, NB_ERB, device=xr.device)
        out["gains"], out["beta"], _, _ = self._smooth(out["g_raw"], h0, g0)
        return out

    # ---------------- streaming form

    def initial_state(self, batch=1) -> StreamState:
        cfg = self.cfg
        return StreamState(erb_mean=torch.full((batch, NB_ERB), float(cfg[6])),
                           lf_mag=torch.full((batch, DF_BINS), float(cfg[7])), conv_hist={},
                           inter=[None] * len(self.core),
                           smoother_h=torch.zeros(1, batch, self.arch["smoother_hidden"]),
                           g_prev=torch.ones(batch, NB_ERB))

    def step(self, xr, xi, controls, state: StreamState):
        """One hop: xr, xi [B, 481]. Updates `state`; returns outputs without the T axis."""
        erb_feat, lf, state.erb_mean, state.lf_mag = self.features(
            xr[:, None], xi[:, None], state.erb_mean, state.lf_mag)
        out = self._body(erb_feat, lf, controls, state)
        out["gains"], out["beta"], state.smoother_h, state.g_prev = self._smooth(
            out["g_raw"], state.smoother_h, state.g_prev)
        return {k: v[:, 0] for k, v in out.items()}


# ---------------------------------------------------------------- gains the audio path applies

def deep_filter(df, xr, xi):
    """dfOut[k] = sum_j coef[k, j] * X_{n-j}[k] for bins 0..255. df [B,T,256,5,2]; X [B,T,481]."""
    yr = torch.zeros_like(xr[..., :DF_BINS])
    yi = torch.zeros_like(yr)
    t = xr.shape[1]
    for j in range(DF_ORDER):
        sr = F.pad(xr[..., :DF_BINS], (0, 0, j, 0))[:, :t]
        si = F.pad(xi[..., :DF_BINS], (0, 0, j, 0))[:, :t]
        cr, ci = df[..., j, 0], df[..., j, 1]
        yr = yr + cr * sr - ci * si
        yi = yi + cr * si + ci * sr
    return yr, yi


class _CapAtOne(torch.autograd.Function):
    """min(1, r) whose gradient still flows above the cap when it pulls r down: a ratio stuck
    above 1 (e.g. the identity filter at the start) would otherwise never learn to attenuate."""

    @staticmethod
    def forward(ctx, r):
        ctx.save_for_backward(r)
        return r.clamp(max=1.0)

    @staticmethod
    def backward(ctx, grad):
        (r,) = ctx.saved_tensors
        return torch.where((r <= 1.0) | (grad > 0), grad, torch.zeros_like(grad))


def cap_at_one(r):
    return _CapAtOne.apply(r)


class GainMapper(nn.Module):
    """Turns network outputs into the per-bin magnitude gains of the audio path (481 bins)."""

    def __init__(self, fb_t: torch.Tensor):
        super().__init__()
        start, size = band32_layout()
        band_of_bin = np.repeat(np.arange(32), size)
        m = np.zeros((NF, 32), np.float32)
        m[np.arange(NF), band_of_bin] = 1.0
        self.register_buffer("bin_to_band", torch.from_numpy(m))
        self.register_buffer("fb_t", fb_t.clone())
        self.register_buffer("bin_norm", 1.0 / torch.clamp(fb_t.sum(dim=1), min=1e-6))
        self.register_buffer("band_size", torch.from_numpy(size.astype(np.float32)))
        self.register_buffer("band_end", torch.from_numpy(start[1:].astype(np.int64)))

    def band_gains(self, gains, pn):
        """32 band gains: band-power-weighted bin gains (pn = normalised-spectrum power)."""
        bin_g = self.bin_norm * torch.matmul(gains, self.fb_t.t())          # [B,T,481]
        num = torch.matmul(bin_g * pn, self.bin_to_band)
        den = torch.matmul(pn, self.bin_to_band)
        plain = torch.matmul(bin_g, self.bin_to_band) / self.band_size
        return torch.where(den > 1e-18, num / den.clamp(min=1e-30), plain)

    def engine_band_gains(self, out, xr, xi, nr, ni, df_out):
        """The 32 band gains the band engines (LOW CPU) receive [B,T,32]: a band that lies wholly
        below bin 256 gets the deep filter's band ratio sqrt(sum |DF out|^2 / sum |X|^2), capped
        at 1; the others get the network's band-power-weighted ERB gain. df_out: the deep
        filter's output (re, im) [B,T,256], as `forward` returns it."""
        yr, yi = df_out
        low_band = self.bin_to_band[:DF_BINS]                                # [256,32]
        proc = torch.matmul(yr ** 2 + yi ** 2, low_band)
        ref = torch.matmul(xr[..., :DF_BINS] ** 2 + xi[..., :DF_BINS] ** 2, low_band)
        g32 = self.band_gains(out["gains"], nr * nr + ni * ni)
        inside = (self.band_end <= DF_BINS)                                  # [32]
        ratio = cap_at_one(torch.sqrt(proc / ref.clamp(min=1e-12) + 1e-12))
        return torch.where(inside & (ref > 1e-12), ratio, g32.clamp(max=1.0))

    def forward(self, out, xr, xi, nr, ni):
        """xr/xi: analyser spectrum (raw input), nr/ni: normalised spectrum the network saw.
        Returns (bin gains [B,T,481], df output (re, im) [B,T,256])."""
        yr, yi = deep_filter(out["df"], xr, xi)
        ref = xr[..., :DF_BINS] ** 2 + xi[..., :DF_BINS] ** 2
        proc = yr ** 2 + yi ** 2
        g_df = cap_at_one(torch.sqrt(proc / ref.clamp(min=1e-12) + 1e-12))
        g32 = self.band_gains(out["gains"], nr * nr + ni * ni)
        g_hi = torch.matmul(g32, self.bin_to_band.t())[..., DF_BINS:]
        band_low = torch.matmul(g32, self.bin_to_band.t())[..., :DF_BINS].clamp(max=1.0)
        g_low = torch.where(ref > 1e-12, g_df, band_low)
        return torch.cat([g_low, g_hi], dim=-1), (yr, yi)


def crossover_response(fs: float = FS) -> np.ndarray:
    """[32, 481] complex responses of the zero-latency LOW CPU bands at the analysis bins.

    The engine splits the signal with first-order bilinear low-passes LP_i at the upper edges of
    bands 0..30 (v = a (x + x1) - b y1, a = g / (1 + g), b = (g - 1) / (g + 1), g = tan(pi fc / fs),
    fc clamped to 20 Hz .. 0.45 fs): band 0 = LP_0, band i = LP_i - LP_{i-1}, band 31 = 1 - LP_30.
    The bands sum to exactly 1, so equal gains pass the signal unchanged."""
    start, _ = band32_layout()
    w = np.pi * np.arange(NF) / (NF - 1)
    z1 = np.exp(-1j * w)
    lp = []
    for i in range(31):
        fc = min(max(float(start[i + 1]) * fs / WIN, 20.0), 0.45 * fs)
        g = np.tan(np.pi * fc / fs)
        a, b = g / (1 + g), (g - 1) / (g + 1)
        lp.append(a * (1 + z1) / (1 + b * z1))
    lp = np.array(lp)
    h = np.empty((32, NF), np.complex128)
    h[0] = lp[0]
    h[1:31] = lp[1:] - lp[:-1]
    h[31] = 1 - lp[30]
    return h


class CrossoverEngine(nn.Module):
    """The LOW CPU zero-latency engine seen from the STFT: per hop, the complex per-bin gain
    sum_b g_b H_b(f) of the band gains after the engine's glide. Gains fall at once (0.5 ms
    attack) and rise with the release time constant (8 ms), here averaged over each hop."""

    def __init__(self, release_ms: float = 8.0, fs: float = FS):
        super().__init__()
        h = crossover_response(fs)
        self.register_buffer("h_re", torch.from_numpy(h.real.astype(np.float32)))
        self.register_buffer("h_im", torch.from_numpy(h.imag.astype(np.float32)))
        hop_ms = 1000.0 * HOP / fs
        self.end_keep = math.exp(-hop_ms / release_ms)                # left of a rise at the hop's end
        self.mean_keep = release_ms / hop_ms * (1 - self.end_keep)    # left of it on average

    def glide(self, g):
        """Mean gain over each hop of band gains g [B,T,32] that change at hop starts."""
        cur = torch.ones_like(g[:, 0])
        means = []
        for t in range(g.shape[1]):
            tgt = g[:, t]
            rising = tgt > cur
            means.append(torch.where(rising, tgt + (cur - tgt) * self.mean_keep, tgt))
            cur = torch.where(rising, tgt + (cur - tgt) * self.end_keep, tgt)
        return torch.stack(means, dim=1)

    def forward(self, g):
        """Complex per-bin gains (re, im) [B,T,481] of hop band gains g [B,T,32]."""
        m = self.glide(g)
        return torch.matmul(m, self.h_re), torch.matmul(m, self.h_im)
