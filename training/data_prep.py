"""Decode, resample to 48 kHz, level-normalise and cache the speech and noise sources.

Each source becomes training/cache/<kind>/<source>.f16 (float16 samples at 48 kHz, clips back to
back) plus <source>.json with one entry per clip: offset, length, bandwidth in Hz, speaker/group
and split ("train" or "val"). Validation is split by speaker or source, never by clip.

Usage: /usr/bin/python3 -m training.data_prep [source ...]   (default: every installed source)
"""
from __future__ import annotations

import glob
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import tempfile
from math import gcd

import numpy as np
import soundfile as sf
from scipy.signal import resample_poly

FS = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(HERE, "cache")
ACTIVE_TARGET_DB = -26.0


# ---------------------------------------------------------------- decoding and measuring

def decode(path: str) -> tuple[np.ndarray, int]:
    """Mono float32 samples and the file's own rate."""
    if "::" in path:  # member of a zip archive
        import io
        import zipfile
        zpath, member = path.split("::", 1)
        with zipfile.ZipFile(zpath) as z:
            x, sr = sf.read(io.BytesIO(z.read(member)), dtype="float32", always_2d=True)
        return x.mean(axis=1), sr
    if path.endswith(".g722"):
        raw = subprocess.run(["ffmpeg", "-v", "quiet", "-f", "g722", "-i", path, "-f", "f32le",
                              "-ac", "1", "-"], capture_output=True, check=True).stdout
        return np.frombuffer(raw, dtype="<f4").copy(), 16000
    x, sr = sf.read(path, dtype="float32", always_2d=True)
    return x.mean(axis=1), sr


def to_48k(x: np.ndarray, sr: int) -> np.ndarray:
    if sr == FS:
        return x.astype(np.float32)
    g = gcd(FS, sr)
    return resample_poly(x, FS // g, sr // g).astype(np.float32)


def frame_levels_db(x: np.ndarray, n: int = 960) -> np.ndarray:
    m = len(x) // n
    if m == 0:
        return np.array([-120.0])
    fr = x[:m * n].reshape(m, n)
    return 10 * np.log10(np.mean(fr.astype(np.float64) ** 2, axis=1) + 1e-12)


def trim_and_level(x: np.ndarray, speech: bool) -> np.ndarray | None:
    """Cut leading/trailing silence, scale the active level to ACTIVE_TARGET_DB."""
    lev = frame_levels_db(x)
    if lev.max() < -70:
        return None
    active = lev > lev.max() - (40 if speech else 50)
    idx = np.flatnonzero(active)
    x = x[max(0, idx[0] * 960 - 960): min(len(x), (idx[-1] + 2) * 960)]
    act_db = 10 * np.log10(np.mean(10 ** (lev[active] / 10)))
    return (x * 10 ** ((ACTIVE_TARGET_DB - act_db) / 20)).astype(np.float32)


def bandwidth_hz(x: np.ndarray, orig_sr: int) -> float:
    """Highest frequency whose long-term spectrum lies within 50 dB of its peak."""
    n = 960
    m = len(x) // n
    nyq = orig_sr / 2
    if m < 2:
        return float(min(nyq, FS / 2))
    fr = x[:m * n].reshape(m, n) * np.hanning(n)
    lev = frame_levels_db(x)[:m]
    fr = fr[lev > lev.max() - 30]
    ltas = 10 * np.log10(np.mean(np.abs(np.fft.rfft(fr, axis=1)) ** 2, axis=0) + 1e-20)
    ltas = np.convolve(ltas, np.ones(5) / 5, mode="same")
    above = np.flatnonzero(ltas > ltas.max() - 50)
    bw = (above[-1] + 1) * FS / n if len(above) else nyq
    return float(min(bw, nyq))


# ---------------------------------------------------------------- sources

def _lang_of_stamp(path):
    m = re.search(r"_desc_([a-zA-Z_]+)\.ogg", path)
    return m.group(1) if m else "?"


def src_asterisk():
    """Telephone prompts: one speaker per folder. Russian (IvrvoiceRU) is held out."""
    items = []
    base = "/usr/share/asterisk/sounds"
    for folder, pat in [("en_US_f_Allison", "*.wav"), ("es_MX_f_Allison", "*.g722"),
                        ("fr_CA_f_June", "*.g722"), ("ru_RU_f_IvrvoiceRU", "*.g722")]:
        for p in sorted(glob.glob(f"{base}/{folder}/**/{pat}", recursive=True)):
            if "/silence/" in p:
                continue
            spk = folder.split("_f_")[1]
            items.append((p, spk, "val" if spk == "IvrvoiceRU" else "train"))
    return items


TUX_VAL_LANGS = {"be", "da", "lt", "nl"}


def src_tuxpaint():
    """Spoken stamp descriptions; one or two voices per language, so split by language.
    Spanish is left out (almost every file is clipped)."""
    items = []
    for p in sorted(glob.glob("/usr/share/tuxpaint/stamps/**/*_desc_*.ogg", recursive=True)):
        lang = _lang_of_stamp(p).split("_")[0]
        if lang in ("es", "?"):
            continue
        items.append((p, "tux_" + lang, "val" if lang in TUX_VAL_LANGS else "train"))
    return items


def src_fillets():
    return [(p, "fillets", "train") for p in
            sorted(glob.glob("/usr/share/games/fillets-ng/sound/**/cs/*.ogg", recursive=True))]


def _text_lines():
    text = []
    for f in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(f):
            with open(f, errors="ignore") as fh:
                text.append(fh.read())
    sents = re.split(r"(?<=[.!?;:])\s+", " ".join(" ".join(text).split()))
    return [s for s in sents if 20 < len(s) < 220 and re.search(r"[a-zA-Z]{3}", s)]


def synth_espeak(n_utt=700, seed=1):
    """espeak-ng voices with random language, variant, speed and pitch (training only)."""
    rng = random.Random(seed)
    out = subprocess.run(["espeak-ng", "--voices"], capture_output=True, text=True).stdout
    langs = [ln.split()[1] for ln in out.splitlines()[1:] if len(ln.split()) > 1]
    vout = subprocess.run(["espeak-ng", "--voices=variant"], capture_output=True, text=True).stdout
    variants = [ln.split()[4].split("/")[-1] for ln in vout.splitlines()[1:] if len(ln.split()) > 4]
    lines = _text_lines()
    for i in range(n_utt):
        voice = rng.choice(langs) + ("+" + rng.choice(variants) if rng.random() < 0.7 else "")
        txt = " ".join(rng.sample(lines, 2))
        wav = subprocess.run(["espeak-ng", "-v", voice, "-s", str(rng.randint(120, 210)),
                              "-p", str(rng.randint(15, 85)), "--stdout", txt],
                             capture_output=True).stdout
        if len(wav) < 2000:
            continue
        with tempfile.NamedTemporaryFile(suffix=".wav") as tf:
            tf.write(wav)
            tf.flush()
            x, sr = sf.read(tf.name, dtype="float32")
        yield x, sr, "espeak_" + voice.split("+")[0], "train"


def synth_festival(n_utt=200, seed=2):
    rng = random.Random(seed)
    lines = _text_lines()
    with tempfile.TemporaryDirectory() as td:
        for i in range(n_utt):
            tpath, wpath = os.path.join(td, "t.txt"), os.path.join(td, "o.wav")
            with open(tpath, "w") as fh:
                fh.write(" ".join(rng.sample(lines, 2)))
            r = subprocess.run(["text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)", tpath,
                                "-o", wpath], capture_output=True)
            if r.returncode != 0 or not os.path.exists(wpath):
                continue
            x, sr = sf.read(wpath, dtype="float32")
            yield x, sr, "festival_slt", "train"


_LANG_SUFFIX = re.compile(r"_[a-z]{2,3}(_[A-Z]{2})?(\.ogg)?\.ogg$")
SONIC_NOISE = re.compile(r"^(ambi_(dark_woosh|drone|glass_hum|glass_rub|haunted_hum|lunar_land|"
                         r"sauna|soft_buzz|swoosh)|vinyl_.*|loop_3d_printer|loop_industrial|misc_.*|"
                         r"perc_(door|impact1|impact2|swash|swoosh|till|snap|snap2)|"
                         r"mehackit_phone.)\.flac$")


def src_noise_train():
    items = []
    for p in sorted(glob.glob("/usr/share/games/hedgewars/Data/Sounds/*.ogg")):
        if re.match(r"^\d[A-G]\.ogg$", os.path.basename(p)) or "valkyries" in p:
            continue  # musical notes and music
        items.append((p, "hedgewars", "train"))
    for p in sorted(glob.glob("/usr/share/sonic-pi/samples/*.flac")):
        if SONIC_NOISE.match(os.path.basename(p)):
            items.append((p, "sonicpi", "train"))
    for p in sorted(glob.glob("/usr/share/tuxpaint/stamps/**/*.ogg", recursive=True)):
        if "_desc" in p or _LANG_SUFFIX.search(os.path.basename(p)):
            continue
        items.append((p, "tuxpaint_sfx", "train"))
    return items


def src_noise_val():
    items = []
    for p in sorted(glob.glob("/usr/share/freedroidrpg/data/sound/effects/**/*.ogg", recursive=True)):
        if "voice_samples" in p or "tux_ingame_comments" in p:
            continue
        items.append((p, "freedroidrpg", "val"))
    return items


def _zip_members(zpath, keep):
    """(zip path, member) pairs whose member name passes `keep`."""
    import zipfile
    if not os.path.exists(zpath):
        return []
    with zipfile.ZipFile(zpath) as z:
        return [(zpath, m) for m in sorted(z.namelist()) if keep(m)]


def src_warzone():
    """Spoken radio-style messages of the strategy game (few voices, 11 kHz; training only)."""
    keep = lambda m: m.endswith(".ogg") and any(m.startswith(p) for p in (
        "audio/tutorial/", "audio/memressp/", "audio/vtoltalk/", "audio/taunts/", "audio/nexus/",
        "audio/trnsppil/", "audio/coltive/", "audio/countdown/", "sequenceaudio/"))
    return [(f"{z}::{m}", "warzone", "train")
            for z, m in _zip_members("/usr/share/games/warzone2100/base.wz", keep)]


def src_noise_warzone():
    """The strategy game's machinery, weapons, vehicles, explosions, beeps and radio clicks (its
    spoken lines in audio/extra, screams and the silence file left out)."""
    keep = lambda m: (m.endswith(".ogg") and m.startswith(("audio/sfx/", "audio/radclick/"))
                      and not m.rsplit("/", 1)[-1].startswith(("scream", "help", "silence")))
    return [(f"{z}::{m}", "warzone_sfx", "train")
            for z, m in _zip_members("/usr/share/games/warzone2100/base.wz", keep)]


def src_noise_0ad():
    """0 A.D. ambience, animals, tools, impacts (no voices, no music, no death cries)."""
    keep = lambda m: (m.startswith("audio/") and m.endswith(".ogg") and not any(
        x in m for x in ("audio/voice/", "audio/music/", "/death/", "audio/interface/")))
    return [(f"{z}::{m}", "0ad", "train")
            for z, m in _zip_members("/usr/share/games/0ad/mods/public/public.zip", keep)]


def src_noise_stk():
    items = []
    skip = ("Scream", "ugh", "wee", "airport_pa", "fanfare", "victory", "flute", "intro", "gp_end",
            "race_finish", "start_race")
    for p in sorted(glob.glob("/usr/share/games/supertuxkart/data/sfx/*.ogg")):
        if not any(x in os.path.basename(p) for x in skip):  # speech, shouts and music left out
            items.append((p, "supertuxkart", "train"))
    return items


def src_noise_megaglest():
    """Held-out noise: tileset ambience and the common sound effects (unit voice lines excluded)."""
    base = "/usr/share/games/megaglest"
    files = sorted(glob.glob(f"{base}/tilesets/*/sounds/*.*")) + \
        sorted(glob.glob(f"{base}/techs/megapack/commondata/sounds/*.*"))
    seen, items = set(), []
    for p in files:
        b = os.path.basename(p).lower()
        if not b.endswith((".ogg", ".wav")) or any(x in b for x in ("ack", "die", "select", "yes")):
            continue
        with open(p, "rb") as fh:
            h = hash(fh.read())
        if h in seen:  # tilesets share the same ambience files
            continue
        seen.add(h)
        items.append((p, "megaglest", "val"))
    return items


SPEECH_SOURCES = {"asterisk": src_asterisk, "tuxpaint": src_tuxpaint, "fillets": src_fillets,
                  "warzone": src_warzone}
SYNTH_SOURCES = {"espeak": synth_espeak, "festival": synth_festival}
NOISE_SOURCES = {"noise_train": src_noise_train, "noise_val": src_noise_val, "noise_0ad": src_noise_0ad,
                 "noise_stk": src_noise_stk, "noise_megaglest": src_noise_megaglest,
                 "noise_warzone": src_noise_warzone}
# noise sources kept whole out of training (split "val"): the generalisation set and the trainer's
# validation draw their recorded noise from these only
HELD_OUT_NOISE = ("noise_val", "noise_megaglest")


# ---------------------------------------------------------------- cache writer

def prepared(x, orig_sr, speech):
    """The clip as the cache stores it (48 kHz, trimmed, levelled), or None when it is too short."""
    y = trim_and_level(to_48k(x, orig_sr), speech)
    return None if y is None or len(y) < FS // 4 else y


def fingerprint(y):
    """Hash of a prepared clip at the cache's precision: the same recording shipped by two
    packages (as another file or format) gives the same fingerprint."""
    return hashlib.md5(np.round(y.astype(np.float16).astype(np.float32), 3).tobytes()).hexdigest()


def _decoded(items):
    for path, group, split in items:
        try:
            x, sr = decode(path)
        except Exception as e:  # a damaged file is skipped, the rest still counts
            print(f"skip {path}: {e}", file=sys.stderr)
            continue
        yield x, sr, group, split


def held_out_fingerprints():
    """Fingerprints of every held-out noise clip, so that no copy of one enters training."""
    out = set()
    for name in HELD_OUT_NOISE:
        for x, sr, _, _ in _decoded(NOISE_SOURCES[name]()):
            y = prepared(x, sr, False)
            if y is not None:
                out.add(fingerprint(y))
    return out


class CacheWriter:
    def __init__(self, kind, name, exclude=frozenset()):
        os.makedirs(os.path.join(CACHE, kind), exist_ok=True)
        self.base = os.path.join(CACHE, kind, name)
        self.fh = open(self.base + ".f16.tmp", "wb")
        self.index, self.offset = [], 0
        self.exclude, self.excluded = exclude, 0   # fingerprints of clips to leave out

    def add(self, x, orig_sr, group, split, speech):
        y = prepared(x, orig_sr, speech)
        if y is None:
            return
        if self.exclude and fingerprint(y) in self.exclude:
            self.excluded += 1
            return
        bw = bandwidth_hz(y, orig_sr)
        np.clip(y, -60000, 60000).astype(np.float16).tofile(self.fh)
        self.index.append(dict(offset=self.offset, length=len(y), bw=bw, group=group, split=split))
        self.offset += len(y)

    def close(self):
        self.fh.close()
        os.replace(self.base + ".f16.tmp", self.base + ".f16")
        with open(self.base + ".json", "w") as fh:
            json.dump(self.index, fh)
        hours = self.offset / FS / 3600
        print(f"{os.path.basename(self.base)}: {len(self.index)} clips, {hours:.2f} h"
              + (f" ({self.excluded} copies of held-out clips left out)" if self.excluded else ""), flush=True)


def build(name):
    if name in SPEECH_SOURCES or name in NOISE_SOURCES:
        speech = name in SPEECH_SOURCES
        items = (SPEECH_SOURCES.get(name) or NOISE_SOURCES[name])()
        held_out = name in HELD_OUT_NOISE
        exclude = held_out_fingerprints() if not speech and not held_out else frozenset()
        w = CacheWriter("speech" if speech else "noise", name, exclude)
        for x, sr, group, split in _decoded(items):
            if not speech:   # a noise source is held out whole or not at all
                split = "val" if held_out else "train"
            w.add(x, sr, group, split, speech)
        w.close()
    elif name in SYNTH_SOURCES:
        w = CacheWriter("speech", name)
        for x, sr, group, split in SYNTH_SOURCES[name]():
            w.add(x, sr, group, split, True)
        w.close()
    else:
        raise SystemExit(f"unknown source {name}")


def summary():
    rows = []
    for js in sorted(glob.glob(os.path.join(CACHE, "*", "*.json"))):
        with open(js) as fh:
            idx = json.load(fh)
        for split in ("train", "val"):
            sel = [c for c in idx if c["split"] == split]
            if sel:
                h = sum(c["length"] for c in sel) / FS / 3600
                bw = np.median([c["bw"] for c in sel])
                groups = len({c["group"] for c in sel})
                rows.append(f"{os.path.basename(js)[:-5]:14s} {split:5s} {len(sel):6d} clips "
                            f"{h:6.2f} h  median bw {bw:7.0f} Hz  {groups} groups")
    return "\n".join(rows)


if __name__ == "__main__":
    names = sys.argv[1:] or list(SPEECH_SOURCES) + list(NOISE_SOURCES) + list(SYNTH_SOURCES)
    if names == ["summary"]:
        print(summary())
        sys.exit(0)
    for n in names:
        build(n)
    print(summary())
