"""Measures the plug-in through its real C++ audio path on the held-out validation clips.

Every clip (noisy mixture, and the clean reference alone) goes through `tsr-render` once per
configuration, and through the built VST3 bundle hosted by pedalboard; the two renders must agree.
The measures (tools/eval/metrics.py) are taken on the tsr-render output against the reverberant
reference speech, next to the unprocessed input and RNNoise on the same clips.

  tools/eval/install.sh                                   # once: out/eval-venv
  OMP_NUM_THREADS=1 nice -n 10 out/eval-venv/bin/python tools/eval/evaluate_plugin.py [--clips 12]

Writes out/eval/results.md (the table, also printed) and out/eval/results.json (means, per-clip
scores, the pedalboard/tsr-render differences, the settings of the run).
"""
from __future__ import annotations

import argparse
import hashlib
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from dataclasses import asdict, dataclass, field

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metrics  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Parameter IDs as tsr-render takes them → the names pedalboard derives from the display names.
PEDALBOARD_NAMES = {"strength": "strength", "engine_type": "engine", "latency_mode": "latency",
                    "dereverb_amount": "dereverb"}


@dataclass
class Config:
    key: str
    label: str
    settings: dict[str, str] = field(default_factory=dict)  # parameter ID → value as tsr-render takes it
    program: int | None = None

    def render_args(self) -> list[str]:
        args = ["--program", str(self.program)] if self.program is not None else []
        for pid, value in self.settings.items():
            args += ["--set", f"{pid}={value}"]
        return args


def default_configs(program: int) -> list[Config]:
    def strength10(latency: str, cpu: str) -> Config:
        return Config(f"s10-{latency.lower()}-{cpu.lower()}", f"STRENGTH 10, {latency} latency, {cpu} CPU",
                      {"strength": "100", "dereverb_amount": "0", "latency_mode": latency, "engine_type": f"{cpu} CPU"})

    return [strength10("ZERO", "LOW"), strength10("ZERO", "HIGH"), strength10("LOW", "LOW"),
            strength10("LOW", "HIGH"), Config(f"program-{program}", f"Factory program {program}", program=program)]


# ----------------------------------------------------------------------------- rendering

def render_tsr(tsr_render: str, config: Config, src: str, dst: str) -> int:
    """Renders one file; returns the latency (samples) that tsr-render reports and compensates."""
    proc = subprocess.run([tsr_render, src, dst, *config.render_args()], capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"tsr-render failed ({proc.returncode}) on {src}: {proc.stderr.strip()[-500:]}")
    m = re.search(r"latency (\d+) samples compensated", proc.stdout)
    if m is None:
        raise RuntimeError(f"tsr-render printed no latency line: {proc.stdout!r}")
    return int(m.group(1))


class PedalboardHost:
    """The VST3 bundle loaded in pedalboard, one fresh instance per configuration."""

    def __init__(self, bundle: str):
        import pedalboard

        self._pedalboard = pedalboard
        self.bundle = bundle
        self.plugin = None

    def configure(self, config: Config) -> str:
        """Loads a fresh instance with the configuration; returns the program's name if any."""
        self.plugin = self._pedalboard.load_plugin(self.bundle)
        name = ""
        if config.program is not None:
            programs = self.plugin.parameters["program"].valid_values
            name = programs[config.program]
            self.plugin.program = name
        for pid, value in config.settings.items():
            setattr(self.plugin, PEDALBOARD_NAMES[pid], float(value) if _is_number(value) else value)
        return name

    def render(self, x: np.ndarray) -> np.ndarray:
        # reset=True: every clip starts from a freshly prepared processor, as each tsr-render run does.
        y = self.plugin.process(x[None, :].astype(np.float32), metrics.FS, reset=True)
        return np.asarray(y[0], dtype=np.float32)


def _is_number(text: str) -> bool:
    try:
        float(text)
        return True
    except ValueError:
        return False


def max_abs_difference(a: np.ndarray, b: np.ndarray) -> float:
    """Largest sample difference; infinite when the lengths differ (a latency or padding fault)."""
    if a.shape != b.shape:
        return float("inf")
    return float(np.max(np.abs(a.astype(np.float64) - b.astype(np.float64)))) if a.size else 0.0


# ----------------------------------------------------------------------------- report

def _fmt(value: float, digits: int, signed: bool = False) -> str:
    if value is None or not math.isfinite(value):
        return "n/a"
    return f"{value:+.{digits}f}" if signed else f"{value:.{digits}f}"


def _latency_text(samples: int | None) -> str:
    if samples is None:
        return "—"
    return f"{samples} smp ({samples / metrics.FS * 1000:.1f} ms)" if samples else "0"


@dataclass
class Row:
    label: str
    latency: int | None
    noisy: dict[str, float]
    clean: dict[str, float]


def markdown_table(rows: list[Row], baseline_noisy: dict[str, float], baseline_clean: dict[str, float]) -> str:
    """One line per processing: measures on the noisy clips, their SI-SDR gain over the
    unprocessed input, and the wide-band PESQ of clean input with its drop from the unprocessed
    clean score. The first row is the unprocessed input."""
    header = ("| Processing | Latency | SI-SDR (dB) | ΔSI-SDR (dB) | PESQ-WB | STOI | DNSMOS OVRL | DNSMOS SIG "
              "| DNSMOS BAK | Clean in: PESQ-WB | Clean in: PESQ drop |")
    lines = [header, "|" + "---|" * header.count(" | ") + "---|"]

    def line(label, latency, noisy, clean, is_input):
        d_sdr = "—" if is_input else _fmt(noisy["si_sdr"] - baseline_noisy["si_sdr"], 2, signed=True)
        drop = "—" if is_input else _fmt(baseline_clean["pesq"] - clean["pesq"], 2)
        return (f"| {label} | {_latency_text(latency)} | {_fmt(noisy['si_sdr'], 2)} | {d_sdr} | "
                f"{_fmt(noisy['pesq'], 2)} | {_fmt(noisy['stoi'], 3)} | {_fmt(noisy['ovrl'], 2)} | "
                f"{_fmt(noisy['sig'], 2)} | {_fmt(noisy['bak'], 2)} | {_fmt(clean['pesq'], 2)} | {drop} |")

    lines.append(line("Unprocessed input", None, baseline_noisy, baseline_clean, True))
    lines += [line(r.label, r.latency, r.noisy, r.clean, False) for r in rows]
    return "\n".join(lines)


DIFF_NOTED = 1e-6   # a clip whose two renders differ by more than this is named in the report


def difference_table(diffs: dict[str, dict[str, float]], differing: dict[str, dict[str, list]]) -> str:
    """Largest difference per configuration, and the clips that differ most (index and difference),
    so a difference can be traced to its clip and rendered again."""
    lines = ["| Configuration | max \\|pedalboard − tsr-render\\| (noisy) | (clean) | Clips that differ (noisy) |",
             "|---|---|---|---|"]
    for label, d in diffs.items():
        clips = sorted(differing.get(label, {}).get("noisy", []), key=lambda c: -c[1])
        named = ", ".join(f"{i} ({v:.2g})" for i, v in clips[:5]) + (f" and {len(clips) - 5} more" if len(clips) > 5 else "")
        lines.append(f"| {label} | {d['noisy']:.3g} | {d['clean']:.3g} | {named or 'none'} |")
    return "\n".join(lines)


# ----------------------------------------------------------------------------- main

def find_bundle(build: str) -> str:
    folder = os.path.join(build, "TamsorZido_artefacts", "Release", "VST3")
    bundles = sorted(f for f in os.listdir(folder) if f.endswith(".vst3")) if os.path.isdir(folder) else []
    if not bundles:
        raise SystemExit(f"no .vst3 bundle in {folder}: build the TamsorZido_VST3 target")
    return os.path.join(folder, bundles[0])


def sha256_of(path: str) -> str | None:
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def git_commit() -> str | None:
    try:
        return subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def parse_args(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--val", default=os.path.join(ROOT, "training", "cache", "val_kinds.npz"),
                    help="validation set (npz with 'mix' and 'target', 48 kHz)")
    ap.add_argument("--clips", type=int, default=0, help="evaluate only the first N clips (0: all)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder with tsr-render and the VST3")
    ap.add_argument("--out", default=os.path.join(ROOT, "out", "eval"), help="folder for results.md/json")
    ap.add_argument("--program", type=int, default=2,
                    help="factory program to evaluate (0-based; default 2, the one without dereverb, since "
                         "the reference speech keeps its reverb)")
    ap.add_argument("--no-pedalboard", action="store_true", help="skip the VST3 render and its comparison")
    ap.add_argument("--no-rnnoise", action="store_true", help="skip the RNNoise rows")
    ap.add_argument("--no-dnsmos", action="store_true", help="skip DNSMOS (the slowest measure)")
    ap.add_argument("--keep-audio", action="store_true", help="keep the rendered WAV files under OUT/audio")
    return ap.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(argv)
    t0 = time.time()
    commit = git_commit()  # taken now: the tree may move on while the run goes
    if not os.path.exists(args.val):
        raise SystemExit(f"validation set {args.val} is missing (the trainer writes it: /usr/bin/python3 -m training.train)")
    tsr_render = os.path.join(args.build, "tsr-render")
    if not os.access(tsr_render, os.X_OK):
        raise SystemExit(f"{tsr_render} is missing: build the tsr-render target")
    bundle = None if args.no_pedalboard else find_bundle(args.build)

    with np.load(args.val) as z:
        mixes, targets = z["mix"], z["target"]
    if args.clips:
        mixes, targets = mixes[:args.clips], targets[:args.clips]
    n_clips = len(mixes)
    print(f"{n_clips} clips of {mixes.shape[1] / metrics.FS:.1f} s from {args.val}", flush=True)

    dnsmos = None if args.no_dnsmos else metrics.Dnsmos()
    host = None if bundle is None else PedalboardHost(bundle)
    configs = default_configs(args.program)
    inputs = {"noisy": mixes, "clean": targets}

    def score_all(outputs):
        # DNSMOS only for the noisy clips: the table reports clean input by its PESQ alone, and
        # DNSMOS is the slowest measure by far.
        return {kind: [metrics.score_clip(targets[i], outputs[kind][i], dnsmos if kind == "noisy" else None)
                       for i in range(n_clips)]
                for kind in inputs}

    per_clip = {"input": score_all(inputs)}
    summary = {"input": {k: metrics.summarise(v) for k, v in per_clip["input"].items()}}
    rows, diffs, differing, results_meta = [], {}, {}, {}

    os.makedirs(args.out, exist_ok=True)
    audio_root = os.path.join(args.out, "audio") if args.keep_audio else None
    with tempfile.TemporaryDirectory(dir=args.out) as tmp:
        work = audio_root or tmp
        os.makedirs(os.path.join(work, "in"), exist_ok=True)
        paths = {kind: [] for kind in inputs}
        for kind, clips in inputs.items():
            for i, x in enumerate(clips):
                p = os.path.join(work, "in", f"{kind}_{i:02d}.wav")
                sf.write(p, x, metrics.FS, subtype="FLOAT")
                paths[kind].append(p)

        for config in configs:
            label = config.label
            if host is not None:
                name = host.configure(config)
                if name:
                    label = f"{label}: {name}"
            folder = os.path.join(work, config.key)
            os.makedirs(folder, exist_ok=True)
            outputs, latencies = {}, set()
            diff = {"noisy": 0.0, "clean": 0.0}
            clip_diffs = {"noisy": [], "clean": []}
            for kind in inputs:
                outputs[kind] = []
                for i, src in enumerate(paths[kind]):
                    dst = os.path.join(folder, f"{kind}_{i:02d}.wav")
                    latencies.add(render_tsr(tsr_render, config, src, dst))
                    y, fs = sf.read(dst, dtype="float32")
                    if fs != metrics.FS or y.shape != inputs[kind][i].shape:
                        raise RuntimeError(f"{dst}: {fs} Hz, shape {y.shape}; expected the input's")
                    outputs[kind].append(y)
                    if host is not None:
                        d = max_abs_difference(host.render(inputs[kind][i]), y)
                        diff[kind] = max(diff[kind], d)
                        if d > DIFF_NOTED:
                            clip_diffs[kind].append((i, d))
            if len(latencies) != 1:
                raise RuntimeError(f"{label}: tsr-render reported different latencies {sorted(latencies)}")
            latency = latencies.pop()
            if host is not None:
                diffs[label] = diff
                differing[label] = clip_diffs
            per_clip[config.key] = score_all(outputs)
            summary[config.key] = {k: metrics.summarise(v) for k, v in per_clip[config.key].items()}
            rows.append(Row(label, latency, summary[config.key]["noisy"], summary[config.key]["clean"]))
            results_meta[config.key] = {"label": label, "latency_samples": latency,
                                        "tsr_render_args": config.render_args()}
            print(f"{label}: ΔSI-SDR {summary[config.key]['noisy']['si_sdr'] - summary['input']['noisy']['si_sdr']:+.2f} dB"
                  + (f", max |pedalboard − tsr-render| {max(diff.values()):.3g}" if host is not None else "")
                  + f" ({time.time() - t0:.0f} s)", flush=True)

    if not args.no_rnnoise:
        outputs = {kind: [metrics.rnnoise_denoise(x) for x in clips] for kind, clips in inputs.items()}
        per_clip["rnnoise"] = score_all(outputs)
        summary["rnnoise"] = {k: metrics.summarise(v) for k, v in per_clip["rnnoise"].items()}
        rows.append(Row("RNNoise (pyrnnoise), for comparison", metrics.RNNOISE_DELAY,
                        summary["rnnoise"]["noisy"], summary["rnnoise"]["clean"]))

    table = markdown_table(rows, summary["input"]["noisy"], summary["input"]["clean"])
    pesq_counts = sorted({s[kind]["pesq_n"] for s in summary.values() for kind in s})
    notes = [
        f"{n_clips} held-out clips of {mixes.shape[1] / metrics.FS:.0f} s at 48 kHz (validation split: held-out "
        "speakers and noise source, 0–10 dB SNR, mixed noise and reverb). Reference: the reverberant speech "
        "(dereverb 0). Means over clips"
        + ("" if pesq_counts == [n_clips] else f" (PESQ scored {pesq_counts} clips)") + ".",
        "Rendered with tsr-render (offline, latency compensated). PESQ-WB and STOI on 16 kHz resamples; "
        "DNSMOS P.835 of the output (no reference). Clean in: the reference speech alone as input; "
        "PESQ drop = PESQ-WB of the unprocessed clean input minus that of the processed one.",
    ]
    if not args.no_rnnoise:
        notes.append(f"RNNoise runs at 48 kHz; its {metrics.RNNOISE_DELAY}-sample delay is removed before scoring.")
    md = table + "\n\n" + "\n".join(notes) + "\n"
    if diffs:
        md += ("\nSame clips through the VST3 bundle in pedalboard (offline, reset per clip) against tsr-render:\n\n"
               + difference_table(diffs, differing) + "\n")
        worst = max(max(d.values()) for d in diffs.values())
        md += ("\nThe two hosts give bit-identical output.\n" if worst == 0.0 else
               f"\nWARNING: the two hosts differ (up to {worst:.3g}); the measures above are tsr-render's.\n")
    print()
    print(md)

    with open(os.path.join(args.out, "results.md"), "w", encoding="utf-8") as f:
        f.write(md)
    report = {
        "clips": n_clips,
        "val_set": os.path.abspath(args.val),
        "git_commit": commit,
        "weights_sha256": sha256_of(os.path.join(ROOT, "resources", "tsn1f.tsnw")),
        "configs": results_meta,
        "summary": summary,
        "per_clip": {k: {kind: [asdict(c) for c in v] for kind, v in d.items()} for k, d in per_clip.items()},
        "pedalboard_max_abs_difference": diffs or None,
        "pedalboard_differing_clips": differing or None,
        "seconds": round(time.time() - t0, 1),
    }
    with open(os.path.join(args.out, "results.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=1, allow_nan=True)
    print(f"wrote {os.path.join(args.out, 'results.md')} and results.json ({time.time() - t0:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
