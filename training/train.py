"""Train the voice network on on-the-fly mixtures; resumable, one thread.

  /usr/bin/python3 -m training.train --run training/runs/main      (resumes from <run>/latest.pt)

Every step draws its batch from a generator seeded by (seed, step), so a resumed run sees the same
data it would have seen without the interruption. <run>/latest.pt (model, Adam state, counters,
history) is rewritten atomically at least every --ckpt-minutes and on SIGTERM/SIGINT;
<run>/best.pt holds the weights with the best validation ΔSI-SDR. <run>/log.csv and
<run>/curve.png track the learning curve.
"""
from __future__ import annotations

import argparse
import csv
import math
import os
import signal
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

from .checkpoint import load, save_atomic  # noqa: E402
from .mixer import CACHE, VAL_KINDS, Mixer, collate, mixture_features  # noqa: E402
from .tsnmodel import DF_BINS, NF, CrossoverEngine, GainMapper, TsnModel, erb_fb_t, istft  # noqa: E402
from .widen import widen_core  # noqa: E402

# One thread by default (one trainer per free core); OMP_NUM_THREADS raises it.
torch.set_num_threads(max(1, int(os.environ["OMP_NUM_THREADS"])))
torch.set_num_interop_threads(1)

BIN_HZ = 50.0
VAL_PATH = os.path.join(CACHE, "val_kinds.npz")
VAL_CLIPS = 96   # 16 per noise group (mixer.VAL_KINDS)


# ---------------------------------------------------------------- loss

def compressed(re, im, c=0.3):
    mag = torch.sqrt(re * re + im * im + 1e-12)
    scale = mag ** (c - 1)
    return mag ** c, re * scale, im * scale


def delayed(g, d):
    """Gain of hop n - d applied at hop n (the audio path applies each result to the audio that
    follows the analysed hop); the first d hops keep unity gain."""
    if d == 0:
        return g
    return torch.cat([torch.ones_like(g[:, :d]), g[:, :-d]], dim=1)


def spectral_terms(g, xr, xi, tm, tr, ti, mask, denom, g_im=None):
    """Compressed magnitude, compressed complex and speech-distortion losses of per-bin gains g
    (complex g + j g_im when g_im is given)."""
    if g_im is None:
        ym, yr, yi = compressed(g * xr, g * xi)
    else:
        ym, yr, yi = compressed(g * xr - g_im * xi, g * xi + g_im * xr)
        g = torch.sqrt(g * g + g_im * g_im + 1e-12)
    l_mag = (((ym - tm) ** 2) * mask).sum() / denom
    l_cplx = ((((yr - tr) ** 2) + ((yi - ti) ** 2)) * mask).sum() / denom
    # speech distortion: the gains acting on the target alone. Suppressing a bin the target fills
    # costs (1 - g^0.3)^2 |S|^0.6 here on top of the mixture loss, so doubtful bins keep their speech
    # rather than trading it for a little less noise.
    l_sd = ((((1 - g.clamp_min(1e-6) ** 0.3) ** 2) * tm ** 2) * mask).sum() / denom
    return l_mag, l_cplx, l_sd


MID_BANDS = slice(6, 18)   # the audio path's middle bands (300 Hz .. 2.9 kHz) that its pause gate watches


def gate_term(g32, b, mapper):
    """Mean squared shortfall of the middle bands' mean gain below 0.85 on hops where speech fills
    those bands (active speech and an ideal gain of at least 0.9), in nearly clean mixtures only
    when the batch marks them ("clean"). The audio path's pause gate only counts a quiet voice as
    speech after 8 hops in a row with the middle bands' mean gain at 0.8 or more; below that it
    holds the voice at -14 dB as if it were a pause. In noisy mixtures the term would ask the
    network to keep noise that shares those bands, so it is restricted to clean speech."""
    band = mapper.bin_to_band
    s2 = torch.matmul(b["sr"] ** 2 + b["si"] ** 2, band)[..., MID_BANDS]
    x2 = torch.matmul(b["xr"] ** 2 + b["xi"] ** 2, band)[..., MID_BANDS]
    ideal = torch.sqrt(s2 / x2.clamp_min(1e-20)).clamp(max=1.0).mean(-1)
    speech = ((ideal >= 0.9) & (b["vad"] > 0.5)).float()
    if "clean" in b:
        speech = speech * b["clean"].float()[:, None]
    short = torch.relu(0.85 - g32[..., MID_BANDS].mean(-1)) ** 2
    return (short * speech).sum() / speech.sum().clamp_min(1.0)


def loss_terms(model, mapper, b, gain_delay, speech_weight=1.0, top_weight=0.5, engine=None, engine_weight=0.0,
               late_weight=0.0, gate_weight=0.0, vad_weight=0.05, inner_weight=1.0):
    """Training loss. `inner_weight` scales the two terms on intermediate outputs (the deep-filter
    output against the target spectrum, the 64 ERB gains against the ideal ones); 0 trains the
    gains the audio path applies only. With `engine` (a CrossoverEngine) the band gains also go
    through the model of the zero-latency LOW CPU engine, and `engine_weight` adds the spectral loss on its output.
    `late_weight` adds the late reverb the gains let through, scaled by each clip's dereverb amount
    (needs the batch's per-bin late spectrum, "late"). `gate_weight` adds `gate_term` on the band
    gains; `vad_weight` scales the voice-activity head's cross-entropy. A batch with "passthrough"
    (hops the engine does not feed to the network) holds those hops at unity gain."""
    out = model(b["nr"], b["ni"], b["controls"])
    g_now, (dr, di) = mapper(out, b["xr"], b["xi"], b["nr"], b["ni"])
    # hops the engine passes through without the network (silence rule) carry unity gains
    held = b["passthrough"][..., None] if "passthrough" in b else None
    if held is not None:
        g_now = torch.where(held, torch.ones_like(g_now), g_now)
    g = delayed(g_now, gain_delay)
    ge = None
    l_gate = torch.zeros(())
    if engine is not None or gate_weight > 0:
        g32 = mapper.engine_band_gains(out, b["xr"], b["xi"], b["nr"], b["ni"], (dr, di))
        if held is not None:
            g32 = torch.where(held, torch.ones_like(g32), g32)
        if engine is not None:
            ge = engine(delayed(g32, gain_delay))
        if gate_weight > 0:
            l_gate = gate_term(g32, b, mapper)
    # level-independent: both spectra scaled by the mixture's spectral rms
    norm = torch.sqrt((b["xr"] ** 2 + b["xi"] ** 2).mean(dim=(1, 2), keepdim=True) + 1e-20)
    xr, xi, sr, si = b["xr"] / norm, b["xi"] / norm, b["sr"] / norm, b["si"] / norm
    freqs = torch.arange(NF, dtype=torch.float32) * BIN_HZ
    mask = (freqs[None, :] <= b["bw"][:, None]).float()[:, None, :]          # [B,1,481]
    denom = mask.sum() * xr.shape[1]
    tm, tr, ti = compressed(sr, si)
    l_mag, l_cplx, l_sd = spectral_terms(g, xr, xi, tm, tr, ti, mask, denom)
    if ge is not None and engine_weight > 0:
        e_mag, e_cplx, e_sd = spectral_terms(ge[0], xr, xi, tm, tr, ti, mask, denom, ge[1])
    else:
        e_mag = e_cplx = e_sd = torch.zeros(())
    l_late = torch.zeros(())
    if late_weight > 0 and "late" in b:
        # compressed late-tail magnitude left after the gains; amount 0 (keep the room) costs nothing
        amount = (b["controls"][:, 1] - 1.0)[:, None, None]
        lm2 = ((g * b["late"] / norm) ** 2 + 1e-12) ** 0.3
        l_late = ((amount * lm2) * mask).sum() / denom
    # the deep filter's own output (its phase does not reach the audio, its magnitude does)
    fm, fr, fi = compressed(dr / norm, di / norm)
    m_low = mask[..., :DF_BINS]
    d_low = m_low.sum() * xr.shape[1]
    l_df = ((((fr - tr[..., :DF_BINS]) ** 2) + ((fi - ti[..., :DF_BINS]) ** 2)) * m_low).sum() / d_low
    # auxiliary heads, masked above the clip's bandwidth per ERB band
    centre = torch.from_numpy(np.array(band_centres(model), np.float32))
    bmask = (centre[None, :] <= b["bw"][:, None]).float()[:, None, :]       # [B,1,64]
    bden = bmask.sum() * xr.shape[1]
    l_gerb = (((out["gains"] - b["g_erb"]) ** 2) * bmask).sum() / bden
    # above a band-limited clip's bandwidth there is no speech to learn from; there the ERB gains
    # follow the mean of the clip's top three in-band bands, so real sibilance and air above the
    # training material's bandwidth are treated like the highest speech the network has seen
    upper = 1 - bmask
    rank = torch.cumsum(bmask.flip(-1), dim=-1).flip(-1)                        # in-band bands at or above
    top3 = bmask * (rank <= 3).float()
    ref = ((out["gains"] * top3).sum(-1, keepdim=True) / top3.sum(-1, keepdim=True).clamp_min(1)).detach()
    l_top = (((out["gains"] - ref) ** 2) * upper).sum() / (upper.sum() * xr.shape[1]).clamp_min(1)
    bce = lambda p, t: F.binary_cross_entropy(p.clamp(1e-6, 1 - 1e-6), t, reduction="none")
    l_ps = (bce(out["p_speech"], b["p_speech"]) * bmask).sum() / bden
    l_pf = (bce(out["p_feedback"], b["p_feedback"]) * bmask).sum() / bden
    l_comp = (bce(out["comp"], b["comp"]) * bmask[..., None]).sum() / (3 * bden)
    l_vad = bce(out["vad"], b["vad"]).mean()
    total = (l_mag + 0.5 * l_cplx + speech_weight * l_sd
             + engine_weight * (e_mag + 0.5 * e_cplx + speech_weight * e_sd)
             + late_weight * l_late + gate_weight * l_gate + top_weight * l_top
             + inner_weight * (0.2 * l_df + 0.1 * l_gerb) + vad_weight * l_vad
             + 0.02 * (l_ps + l_pf + l_comp))
    parts = dict(mag=l_mag, cplx=l_cplx, sd=l_sd, emag=e_mag, esd=e_sd, late=l_late, gate=l_gate, top=l_top, df=l_df, gerb=l_gerb,
                 vad=l_vad, ps=l_ps, pf=l_pf, comp=l_comp)
    return total, {k: float(torch.as_tensor(v).detach()) for k, v in parts.items()}, (g, g_now, ge)


_CENTRES = None


def band_centres(model):
    global _CENTRES
    if _CENTRES is None:
        fb = model.erb_fe.fb_t.numpy()
        k = np.arange(NF)[:, None]
        _CENTRES = ((fb > 0) * k).sum(0) / np.maximum((fb > 0).sum(0), 1) * BIN_HZ
    return _CENTRES


# ---------------------------------------------------------------- validation

def si_sdr(est, ref):
    ref = ref - ref.mean()
    est = est - est.mean()
    a = np.dot(est, ref) / (np.dot(ref, ref) + 1e-12)
    e = a * ref
    return 10 * np.log10(np.sum(e ** 2) / (np.sum((est - e) ** 2) + 1e-12) + 1e-12)


def val_samples(n_clips=VAL_CLIPS, seconds=4.0, seed=12345):
    """The validation mixtures in order, as (sample, features) pairs: held-out speakers and noise
    sources, 0..10 dB SNR, reverb in 55 %, amount 0, no howl; clip i has one noise of the group
    VAL_KINDS[i % 6]; a mixture with a hop the engine would pass through (silence rule) is drawn
    again."""
    mixer = Mixer("val", seconds)
    rng = np.random.default_rng(seed)
    done = 0
    while done < n_clips:
        kind = VAL_KINDS[done % len(VAL_KINDS)]
        s = mixer.sample(rng, amount=0.0, snr_range=(0, 10), p_speech=1.0, p_clean=0.0, noise_kind=kind, p_howl=0)
        f = mixer.features(s)
        if f["passthrough"].any():
            continue
        done += 1
        yield s, f


def build_val_set(path, n_clips=VAL_CLIPS, seconds=4.0, seed=12345):
    items, mixes, targets, kinds = [], [], [], []
    for i, (s, f) in enumerate(val_samples(n_clips, seconds, seed)):
        items.append(f)
        mixes.append(s["mix"])
        targets.append(s["target"])
        kinds.append(i % len(VAL_KINDS))
    b = collate(items)
    np.savez_compressed(path, mix=np.stack(mixes), target=np.stack(targets), kind=np.array(kinds),
                        **{k: v.numpy() for k, v in b.items()})


def load_val(path=VAL_PATH, n_clips=VAL_CLIPS):
    """(batch of tensors, mixtures, targets); the batch's "kind" indexes VAL_KINDS per clip."""
    if not os.path.exists(path):
        build_val_set(path, n_clips)
    z = np.load(path)
    b = {k: torch.from_numpy(z[k]) for k in z.files if k not in ("mix", "target")}
    return b, z["mix"], z["target"]


def paired_difference(a, b):
    """Mean of a - b over the same clips and its standard error (a, b: per-clip figures)."""
    d = np.asarray(a, np.float64) - np.asarray(b, np.float64)
    return float(d.mean()), float(d.std(ddof=1) / np.sqrt(len(d))) if len(d) > 1 else float("nan")


def kind_table(clips):
    """Per noise group and over all clips: mean of each per-clip figure (validate.clips)."""
    rows = {}
    kinds = np.asarray(clips["kind"])
    for k, name in [(None, "all")] + list(enumerate(VAL_KINDS)):
        sel = np.ones(len(kinds), bool) if k is None else kinds == k
        if sel.any():
            rows[name] = {f: float(np.mean(np.asarray(v)[sel])) for f, v in clips.items() if f != "kind"}
            rows[name]["n"] = int(sel.sum())
    return rows


def clean_inputs(val):
    """The validation clips' speech alone as input, for the figure of what clean speech loses."""
    b, _, targets = val
    fb, z = erb_fb_t(), np.zeros_like(targets[0])
    items = [mixture_features(dict(mix=t, target=t, early=t, late=z, noise=z, fb=z, vad=b["vad"][j].numpy(),
                                   bw=float(b["bw"][j]), amount=0.0), fb) for j, t in enumerate(targets)]
    cb = collate(items)
    # the figure stays comparable between runs: the network's gains on every hop, silent or not
    cb.pop("passthrough", None)
    return cb, targets


def gained_sisdr(x, gains, ref):
    """SI-SDR against ref of the spectrum x [T,481] after per-bin (possibly complex) gains."""
    n = min(len(ref), x.shape[0] * 480)
    return si_sdr(istft(x * gains)[:n], ref[:n])


@torch.no_grad()
def clean_sisdr(model, mapper, clean, gain_delay, chunk=8):
    """Mean SI-SDR of the clean validation speech (clean_inputs) after the gains the network puts on
    it (per bin, with the audio path's delay) and through the LOW CPU engine model. The noisy-input
    figures do not see this: checkpoints with the same noisy figure can differ by 0.1 PESQ on
    clean speech."""
    cb, targets = clean
    engine = CrossoverEngine()
    per_bin, through_engine = [], []
    for i in range(0, len(targets), chunk):
        sb = {k: v[i:i + chunk] for k, v in cb.items()}
        _, _, (g, _, (er, ei)) = loss_terms(model, mapper, sb, gain_delay, engine=engine, engine_weight=1.0)
        for j in range(len(sb["bw"])):
            x = (sb["xr"][j] + 1j * sb["xi"][j]).numpy() / 2
            per_bin.append(gained_sisdr(x, g[j].numpy(), targets[i + j]))
            through_engine.append(gained_sisdr(x, er[j].numpy() + 1j * ei[j].numpy(), targets[i + j]))
    return float(np.mean(per_bin)), float(np.mean(through_engine))


def energy_db(before, after):
    return float(10 * np.log10((before + 1e-20) / (after + 1e-20)))


@torch.no_grad()
def validate(model, mapper, val, gain_delay, chunk=8, engine_weight=0.0):
    """Validation loss and mean ΔSI-SDR of the delayed bin gains and of the aligned bin gains.
    Also sets validate.engine_dsisdr (ΔSI-SDR through the model of the zero-latency LOW CPU
    engine), validate.attenuation_db (speech, noise: energy removed over all clips) and
    validate.clips, per clip: dsisdr, engine, speech_db, noise_db, pause_db (noise removed on
    hops without speech) and kind (index into VAL_KINDS)."""
    b, mixes, targets = val
    engine = CrossoverEngine()
    losses, dsdr, dsdr0, dsdre, sp_db, nz_db, pause_db = [], [], [], [], [], [], []
    energy = np.zeros(4)  # target in, target after the gains, rest in, rest after the gains
    for i in range(0, len(mixes), chunk):
        sb = {k: v[i:i + chunk] for k, v in b.items()}
        loss, _, (g, g0, (er, ei)) = loss_terms(model, mapper, sb, gain_delay, engine=engine,
                                                engine_weight=engine_weight)
        losses.append(float(loss) * len(sb["bw"]))
        s2 = (sb["sr"] ** 2 + sb["si"] ** 2).numpy()
        n2 = ((sb["xr"] - sb["sr"]) ** 2 + (sb["xi"] - sb["si"]) ** 2).numpy()
        g2 = g.numpy() ** 2
        energy += [s2.sum(), (g2 * s2).sum(), n2.sum(), (g2 * n2).sum()]
        pause = (sb["vad"].numpy() < 0.5)[..., None]
        for j in range(len(sb["bw"])):
            x = (sb["xr"][j] + 1j * sb["xi"][j]).numpy() / 2
            mix, ref = mixes[i + j], targets[i + j]
            n = min(len(mix), x.shape[0] * 480)
            base = si_sdr(mix[:n], ref[:n])
            dsdr.append(gained_sisdr(x, g[j].numpy(), ref) - base)
            dsdr0.append(gained_sisdr(x, g0[j].numpy(), ref) - base)
            dsdre.append(gained_sisdr(x, er[j].numpy() + 1j * ei[j].numpy(), ref) - base)
            sp_db.append(energy_db(s2[j].sum(), (g2[j] * s2[j]).sum()))
            nz_db.append(energy_db(n2[j].sum(), (g2[j] * n2[j]).sum()))
            pause_db.append(energy_db((n2[j] * pause[j]).sum(), (g2[j] * n2[j] * pause[j]).sum())
                            if pause[j].any() else 0.0)
    validate.attenuation_db = (energy_db(energy[0], energy[1]), energy_db(energy[2], energy[3]))
    validate.engine_dsisdr = float(np.mean(dsdre))
    kind = b["kind"].numpy() if "kind" in b else np.zeros(len(mixes), int)
    validate.clips = dict(dsisdr=dsdr, engine=dsdre, speech_db=sp_db, noise_db=nz_db, pause_db=pause_db,
                          kind=kind.tolist())
    return sum(losses) / len(mixes), float(np.mean(dsdr)), float(np.mean(dsdr0))


# ---------------------------------------------------------------- weight average

class WeightAverage:
    """Exponential moving average of the trainable parameters. The raw weights wander from step to
    step with the learning rate (validation moves by a few tenths of a dB between neighbouring
    checkpoints); the average is validated, kept as best.pt and exported instead. Buffers (filter
    banks, windows) are constants and are taken from the model as they are."""

    def __init__(self, model, decay):
        self.decay = decay
        self.shadow = {k: p.detach().clone() for k, p in model.named_parameters()}

    @torch.no_grad()
    def update(self, model):
        for k, p in model.named_parameters():
            self.shadow[k].mul_(self.decay).add_(p.detach(), alpha=1.0 - self.decay)

    def state_dict(self, model):
        sd = model.state_dict()
        sd.update({k: v.clone() for k, v in self.shadow.items()})
        return sd


# ---------------------------------------------------------------- checkpoints and curve

KIND_FIELDS = ("dsisdr", "engine", "speech_db", "noise_db", "pause_db")


def write_kind_rows(run, step, table):
    """Appends one row per noise group to <run>/val_kinds.csv and prints them."""
    path = os.path.join(run, "val_kinds.csv")
    new = not os.path.exists(path)
    with open(path, "a", newline="") as fh:
        w = csv.writer(fh)
        if new:
            w.writerow(("step", "kind", "n") + KIND_FIELDS)
        for name, row in table.items():
            w.writerow([step, name, row["n"]] + [round(row[f], 3) for f in KIND_FIELDS])
    print(format_kind_rows(table), flush=True)


def format_kind_rows(table):
    """One line per noise group: ΔSI-SDR through the engine model and the energy the per-bin gains
    remove from the noise, from the noise in pauses and from the speech."""
    return "\n".join(f"  {name:10s} n {row['n']:3d}  engine model {row['engine']:+.2f} dB  noise -{row['noise_db']:.1f} dB"
                     f"  in pauses -{row['pause_db']:.1f} dB  speech -{row['speech_db']:.2f} dB"
                     for name, row in table.items())


def plot_curve(run, hist):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    fig, ax = plt.subplots(1, 2, figsize=(10, 4))
    if hist["train"]:
        s, l = zip(*hist["train"])
        ax[0].plot(s, l, label="train loss (avg)", alpha=0.7)
    if hist["val"]:
        s, vl, d, d0 = zip(*hist["val"])
        ax[0].plot(s, vl, "o-", label="val loss")
        ax[1].plot(s, d, "o-", label="ΔSI-SDR, gains delayed as at run time")
        ax[1].plot(s, d0, "s--", label="ΔSI-SDR, gains aligned")
    if hist.get("engine"):
        s, d = zip(*hist["engine"])
        ax[1].plot(s, d, "^-", label="ΔSI-SDR, zero-latency LOW CPU engine model")
    ax[0].set_xlabel("step"); ax[0].set_yscale("log"); ax[0].legend(); ax[0].grid(alpha=0.3)
    ax[1].set_xlabel("step"); ax[1].set_ylabel("dB"); ax[1].legend(); ax[1].grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(os.path.join(run, "curve.png"), dpi=80)
    plt.close(fig)


# ---------------------------------------------------------------- schedule and clipping

WARMUP_STEPS = 300


def learning_rate(st, lr, half_life):
    """Linear warm-up over the run's first WARMUP_STEPS steps, then halving every `half_life`
    steps down to a tenth. Counted in the run's own steps (st["step"] - st["start_step"]): a run
    started from another run's weights begins at its full rate, a resumed run continues."""
    k = st["step"] - st.get("start_step", 0)
    warm = min(1.0, (k + 1) / WARMUP_STEPS)
    return lr * warm * max(0.1, 0.5 ** (k / half_life))


class GradClipper:
    """Clips the gradient norm at `factor` times its running typical value (an exponential average
    of log norms over about 1/rate steps), never below `floor`. The network's gradient norm falls
    by orders of magnitude during training, so a fixed threshold either clips most batches (1.0
    clipped 7 of 12 late in training) or none; relative to the typical norm it only catches
    outlier batches. The first `warmup` steps only measure."""

    def __init__(self, factor=3.0, rate=0.02, floor=1e-3, warmup=20):
        self.factor, self.rate, self.floor, self.warmup = factor, rate, floor, warmup
        self.log_norm, self.seen, self.clipped = None, 0, 0

    def threshold(self):
        if self.log_norm is None or self.seen < self.warmup:
            return float("inf")
        return max(self.floor, self.factor * math.exp(self.log_norm))

    def __call__(self, params):
        params = [p for p in params if p.grad is not None]
        limit = self.threshold()
        norm = float(torch.nn.utils.clip_grad_norm_(params, limit if math.isfinite(limit) else 1e30))
        if math.isfinite(norm) and norm > 0:
            ln = math.log(min(norm, limit))   # an outlier moves the average only as far as the limit
            self.seen += 1
            rate = max(self.rate, 1.0 / self.seen)   # a plain mean until the average has 1/rate steps
            self.log_norm = ln if self.log_norm is None else (1 - rate) * self.log_norm + rate * ln
            self.clipped += norm > limit
        return norm

    def state_dict(self):
        return dict(log_norm=self.log_norm, seen=self.seen)

    def load_state_dict(self, d):
        self.log_norm, self.seen = d["log_norm"], d["seen"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs", "main"))
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--lr-half-life", type=float, default=4000,
                    help="steps of this run per halving of the learning rate (after a 300-step warm-up)")
    ap.add_argument("--clip-factor", type=float, default=3.0,
                    help="clip the gradient norm at this multiple of its running typical value")
    ap.add_argument("--gain-delay", type=int, default=2,
                    help="hops between the analysed hop and the audio its gains reach (runtime: 2)")
    ap.add_argument("--speech-weight", type=float, default=1.0,
                    help="weight of the speech-distortion term (gains acting on the target alone)")
    ap.add_argument("--top-weight", type=float, default=0.5,
                    help="weight of the term that ties ERB gains above a clip's bandwidth to its top bands")
    ap.add_argument("--engine-weight", type=float, default=0.0,
                    help="weight of the same spectral loss on the output of the zero-latency LOW CPU "
                         "engine model")
    ap.add_argument("--select", choices=("bin", "engine"), default="bin",
                    help="validation figure that picks best.pt: bin gains or the engine model")
    ap.add_argument("--init", default=None,
                    help="start a new run from this checkpoint's weights (ignored when the run resumes)")
    ap.add_argument("--core-hidden", type=int, default=None,
                    help="hidden size of the core GRUs of a new run (112 by default); with --init from a "
                         "smaller core, its weights are widened without changing what they compute")
    ap.add_argument("--inner-weight", type=float, default=1.0,
                    help="scale of the deep-filter and ERB-gain target terms (0: only the applied gains count)")
    ap.add_argument("--late-weight", type=float, default=0.0,
                    help="weight of the late reverb left after the gains, scaled by the dereverb amount")
    ap.add_argument("--min-clean", type=float, default=None,
                    help="clean-speech SI-SDR (dB, through the engine model with --select engine, per bin "
                         "otherwise) below which a validation cannot become best.pt")
    ap.add_argument("--gate-weight", type=float, default=0.0,
                    help="weight of the term that keeps the middle bands' gain at 0.85 or more where speech fills "
                         "them, so the audio path's pause gate recognises a quiet voice")
    ap.add_argument("--vad-weight", type=float, default=0.05,
                    help="weight of the voice-activity cross-entropy (the audio path's voiceProb: pause gate, "
                         "voice protection of the feedback stage)")
    ap.add_argument("--keep-silence", action="store_true",
                    help="keep mixtures with hops below the silence threshold (unity gain there) instead of "
                         "re-drawing them, so quiet clean speech is trained on")
    ap.add_argument("--p-clean", type=float, default=0.1,
                    help="share of nearly clean training mixtures (SNR 25..50 dB)")
    ap.add_argument("--snr-range", type=float, nargs=2, default=(-5.0, 20.0), metavar=("LO", "HI"),
                    help="SNR range (dB) of the other training mixtures, drawn uniformly")
    ap.add_argument("--average", type=float, default=0.0,
                    help="decay of the weight average that is validated and kept as best.pt (0: off)")
    ap.add_argument("--ckpt-minutes", type=float, default=8.0)
    ap.add_argument("--val-every", type=int, default=100)
    ap.add_argument("--max-steps", type=int, default=10 ** 9)
    ap.add_argument("--patience", type=int, default=25, help="validations without improvement before stopping")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--val-path", default=VAL_PATH)
    ap.add_argument("--val-clips", type=int, default=VAL_CLIPS)
    args = ap.parse_args()
    os.makedirs(args.run, exist_ok=True)
    latest, best = os.path.join(args.run, "latest.pt"), os.path.join(args.run, "best.pt")

    torch.manual_seed(args.seed)
    # The run's own checkpoint when it resumes, else the one it starts from (if any).
    ck = load(latest) if os.path.exists(latest) else load(args.init) if args.init else {}
    arch = dict(ck.get("arch", {}))
    if args.core_hidden is not None and not os.path.exists(latest):
        arch["core_hidden"] = args.core_hidden
    model = TsnModel(**arch)
    mapper = GainMapper(model.erb_fe.fb_t)
    engine = CrossoverEngine()
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    st = dict(step=0, start_step=0, train_seconds=0.0, best=-1e9, bad=0, hist=dict(train=[], val=[]))
    if os.path.exists(latest):
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        st = ck["state"]
        st.setdefault("start_step", 0)   # runs from before the schedule counted its own steps
        print(f"resumed at step {st['step']} ({st['train_seconds'] / 3600:.2f} h trained)", flush=True)
    elif args.init:
        init_arch = TsnModel(**ck.get("arch", {})).arch
        sd = ck["model"]
        if init_arch["core_hidden"] != model.arch["core_hidden"]:
            sd = widen_core(sd, init_arch["core_hidden"], model.arch["core_hidden"], model.arch["core_blocks"],
                            seed=args.seed)
            print(f"core widened from {init_arch['core_hidden']} to {model.arch['core_hidden']}", flush=True)
        model.load_state_dict(sd)
        if "state" in ck:   # carry the counters on, so hours and steps count the whole training
            st.update(step=ck["state"]["step"], train_seconds=ck["state"]["train_seconds"])
        else:               # a weights-only checkpoint (best.pt) keeps its step and, when stored, its hours
            st.update(step=ck.get("step", 0), train_seconds=ck.get("train_seconds", 0.0))
        st["start_step"] = st["step"]   # the schedule starts afresh for this run
        print(f"initialised from {args.init} at step {st['step']} ({st['train_seconds'] / 3600:.2f} h trained)",
              flush=True)

    avg, avg_model = None, None
    if args.average > 0:
        avg = WeightAverage(model, args.average)
        if os.path.exists(latest) and ck.get("average") is not None:
            avg.shadow = ck["average"]
        avg_model = TsnModel(**model.arch).eval()

    clipper = GradClipper(args.clip_factor)
    if os.path.exists(latest) and ck.get("clipper"):
        clipper.load_state_dict(ck["clipper"])

    def checkpoint():
        save_atomic(dict(model=model.state_dict(), opt=opt.state_dict(), state=st, clipper=clipper.state_dict(),
                         average=avg.shadow if avg else None, arch=model.arch, args=vars(args)), latest)

    stop = {"now": False}
    signal.signal(signal.SIGTERM, lambda *a: stop.update(now=True))
    signal.signal(signal.SIGINT, lambda *a: stop.update(now=True))

    mixer = Mixer("train", args.seconds, p_clean=args.p_clean, keep_silence=args.keep_silence,
                  snr_range=args.snr_range)
    val = load_val(args.val_path, args.val_clips)
    clean = clean_inputs(val)
    logf = open(os.path.join(args.run, "log.csv"), "a", newline="")
    log = csv.writer(logf)
    last_ckpt = time.time()
    acc, acc_n, t_data, t_step, gn_acc = 0.0, 0, 0.0, 0.0, 0.0
    while st["step"] < args.max_steps and not stop["now"]:
        t0 = time.time()
        rng = np.random.default_rng([args.seed, st["step"]])
        batch = collate(mixer.batch(rng, args.batch))
        t1 = time.time()
        for gparam in opt.param_groups:
            gparam["lr"] = learning_rate(st, args.lr, args.lr_half_life)
        loss, parts, _ = loss_terms(model, mapper, batch, args.gain_delay, args.speech_weight, args.top_weight,
                                    engine if args.engine_weight > 0 else None, args.engine_weight,
                                    args.late_weight, args.gate_weight, args.vad_weight, args.inner_weight)
        opt.zero_grad()
        loss.backward()
        gn = clipper(model.parameters())
        if math.isfinite(float(loss)) and math.isfinite(float(gn)):
            opt.step()
            if avg:
                avg.update(model)
        t2 = time.time()
        st["step"] += 1
        st["train_seconds"] += t2 - t0
        acc += float(loss); acc_n += 1; t_data += t1 - t0; t_step += t2 - t1; gn_acc += gn
        if st["step"] % 25 == 0:
            st["hist"]["train"].append((st["step"], acc / acc_n))
            print(f"step {st['step']} loss {acc / acc_n:.4f} data {t_data / acc_n:.2f}s "
                  f"model {t_step / acc_n:.2f}s lr {opt.param_groups[0]['lr']:.2e} grad {gn_acc / acc_n:.3g} "
                  f"clipped {clipper.clipped}/{acc_n} " + " ".join(f"{k} {v:.4f}" for k, v in parts.items()),
                  flush=True)
            log.writerow([st["step"], round(st["train_seconds"]), acc / acc_n, "", "", ""]); logf.flush()
            acc, acc_n, t_data, t_step, gn_acc, clipper.clipped = 0.0, 0, 0.0, 0.0, 0.0, 0
        if st["step"] % args.val_every == 0:
            model.eval()
            if avg:   # the raw weights' figure goes to the log line only
                validate(model, mapper, val, args.gain_delay, engine_weight=args.engine_weight)
                raw = f" (raw weights: engine model {validate.engine_dsisdr:+.2f})"
                avg_model.load_state_dict(avg.state_dict(model))
            else:
                raw = ""
            judged = avg_model if avg else model
            vl, d, d0 = validate(judged, mapper, val, args.gain_delay, engine_weight=args.engine_weight)
            db = validate.engine_dsisdr
            cs, ce = clean_sisdr(judged, mapper, clean, args.gain_delay)
            model.train()
            st["hist"]["val"].append((st["step"], vl, d, d0))
            st["hist"].setdefault("engine", []).append((st["step"], db))
            log.writerow([st["step"], round(st["train_seconds"]), "", vl, d, d0, db, cs, ce]); logf.flush()
            sp, nz = validate.attenuation_db
            clips = validate.clips
            compare = ""
            for name, ref in (("previous", st.get("prev_clips")), ("best", st.get("best_clips"))):
                if ref is not None and len(ref) == len(clips["engine"]):
                    m, se = paired_difference(clips["engine"], ref)
                    compare += f"; vs {name} {m:+.3f} ± {se:.3f} dB"
            print(f"VAL step {st['step']} loss {vl:.4f} dSI-SDR {d:+.2f} dB (aligned {d0:+.2f}, "
                  f"engine model {db:+.2f}{compare}) speech -{sp:.2f} dB noise -{nz:.2f} dB; clean speech SI-SDR "
                  f"{cs:.1f} dB (engine model {ce:.1f}){raw}", flush=True)
            write_kind_rows(args.run, st["step"], kind_table(clips))
            st["prev_clips"] = list(clips["engine"])
            score = db if args.select == "engine" else d
            kept = ce if args.select == "engine" else cs
            if args.min_clean is not None and kept < args.min_clean:
                score = -1e9   # removes noise by damaging clean speech: never best.pt
            if score > st["best"]:
                st["best"], st["bad"] = score, 0
                st["best_clips"] = list(clips["engine"])
                save_atomic(dict(model=judged.state_dict(), arch=model.arch, step=st["step"],
                                 train_seconds=st["train_seconds"], val_dsisdr=d, val_engine_dsisdr=db,
                                 val_clean_sisdr=cs, val_engine_clean_sisdr=ce, val_loss=vl), best)
            else:
                st["bad"] += 1
            plot_curve(args.run, st["hist"])
            checkpoint(); last_ckpt = time.time()
            if st["bad"] >= args.patience:
                print("validation stopped improving; stopping", flush=True)
                break
        if time.time() - last_ckpt > args.ckpt_minutes * 60:
            checkpoint(); last_ckpt = time.time()
    checkpoint()
    print(f"stopped at step {st['step']}", flush=True)


if __name__ == "__main__":
    main()
