"""Reader and writer of the "TSNW" weight container.

Layout (all integers u32 little-endian, floats IEEE binary32 little-endian, no padding):
  magic(4) version(4) presetLen(4) preset(P) A0..A9(40) scrambleSeed(4) tensorCount(4) records...
  record: nameLen(4) name(L) rank(4) dims(4*R) elementCount(4) data(4*E)

When scrambleSeed is non-zero, each record's data words are XORed with a 32-bit LCG stream:
record i starts from x = seed XOR t, where t advances by SCRAMBLE_STEP after every record
(duplicates included); before each word x = M*x + K (mod 2^32) and word ^= x.
The constants are shared with the C++ reader and writer.
"""
from __future__ import annotations

import struct
from typing import Iterable, Mapping, Sequence

import numpy as np

LCG_MUL = 1664525
LCG_INC = 1013904223
SCRAMBLE_STEP = 0x9E3779B9
META_NAME = "meta.cfg_floats"
_MASK = 0xFFFFFFFF


def lcg_stream(start: int, count: int) -> np.ndarray:
    """The count generator outputs that follow state `start` (the first output is M*start+K)."""
    out = np.empty(count, dtype=np.uint32)
    x = start & _MASK
    # Closed-form jump would be faster; tensors are at most ~40k words, a vectorised doubling
    # scheme keeps export time negligible: process in blocks using precomputed affine powers.
    if count == 0:
        return out
    # affine map f(x) = a*x + c applied n times: (a^n, c*(a^(n-1)+...+1))
    block = 1024
    a_pows = np.empty(block, dtype=np.uint64)
    c_sums = np.empty(block, dtype=np.uint64)
    a, c = 1, 0
    for n in range(block):
        a = (a * LCG_MUL) & _MASK
        c = (c * LCG_MUL + LCG_INC) & _MASK
        a_pows[n] = a
        c_sums[n] = c
    pos = 0
    while pos < count:
        n = min(block, count - pos)
        vals = (a_pows[:n] * np.uint64(x) + c_sums[:n]) & np.uint64(_MASK)
        out[pos:pos + n] = vals.astype(np.uint32)
        x = int(vals[n - 1])
        pos += n
    return out


def scramble_words(words: np.ndarray, seed: int, record_index: int) -> np.ndarray:
    """XOR the uint32 words of record `record_index` with its stream (self-inverse)."""
    t = (record_index * SCRAMBLE_STEP) & _MASK
    stream = lcg_stream((seed ^ t) & _MASK, words.size)
    return words ^ stream


def ordered_names(names: Iterable[str]) -> list[str]:
    """meta.cfg_floats first, the rest in ascending byte order of their names."""
    names = list(names)
    rest = sorted((n for n in names if n != META_NAME), key=lambda n: n.encode("ascii"))
    return ([META_NAME] if META_NAME in names else []) + rest


def write_blob(tensors: Mapping[str, np.ndarray], preset: str, constants: Sequence[int],
               seed: int = 0, magic: bytes = b"TSNW") -> bytes:
    """Serialise named float arrays (shape kept, rank 0 allowed) into one container."""
    if len(constants) != 10:
        raise ValueError("ten architecture constants expected")
    pname = preset.encode("ascii")
    if len(pname) > 256:
        raise ValueError("preset name longer than 256 bytes")
    parts = [magic, struct.pack("<II", 1, len(pname)), pname,
             struct.pack("<10I", *[int(c) for c in constants]),
             struct.pack("<II", seed & _MASK, len(tensors))]
    for i, name in enumerate(ordered_names(tensors.keys())):
        arr = np.asarray(tensors[name], dtype="<f4")
        bname = name.encode("ascii")
        if len(bname) > 512 or arr.ndim > 8:
            raise ValueError(f"record not representable: {name}")
        parts.append(struct.pack("<I", len(bname)) + bname)
        parts.append(struct.pack(f"<I{arr.ndim}I", arr.ndim, *arr.shape))
        parts.append(struct.pack("<I", arr.size))
        words = np.ascontiguousarray(arr).reshape(-1).view("<u4")
        if seed:
            words = scramble_words(words, seed, i)
        parts.append(words.astype("<u4").tobytes())
    return b"".join(parts)


def read_blob(blob: bytes) -> dict:
    """Parse a container; returns dict(magic, preset, constants, seed, tensors{name: array}).

    Mirrors the runtime's rules that matter for round trips: the first record of a name wins
    and the record counter advances for every record."""
    def u32(off):
        return struct.unpack_from("<I", blob, off)[0]
    if len(blob) < 64:
        raise ValueError("blob too small")
    magic = blob[:4]
    if magic not in (b"TSNW", b"TSNT") or u32(4) != 1:
        raise ValueError("not a version 1 container")
    plen = u32(8)
    preset = blob[12:12 + plen].decode("ascii")
    off = 12 + plen
    constants = list(struct.unpack_from("<10I", blob, off))
    seed, count = struct.unpack_from("<II", blob, off + 40)
    off += 48
    tensors = {}
    for i in range(count):
        nlen = u32(off)
        name = blob[off + 4:off + 4 + nlen].decode("ascii")
        off += 4 + nlen
        rank = u32(off)
        dims = struct.unpack_from(f"<{rank}I", blob, off + 4)
        off += 4 + 4 * rank
        n = u32(off)
        if n != int(np.prod(dims, dtype=np.int64)):
            raise ValueError(f"element count mismatch: {name}")
        words = np.frombuffer(blob, dtype="<u4", count=n, offset=off + 4).copy()
        off += 4 + 4 * n
        if off > len(blob):
            raise ValueError(f"truncated: {name}")
        if seed:
            words = scramble_words(words, seed, i)
        if name not in tensors:
            tensors[name] = words.view("<f4").reshape(dims)
    return dict(magic=magic, preset=preset, constants=constants, seed=seed, tensors=tensors)
