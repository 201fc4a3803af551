"""Widening the core GRUs of trained weights without changing what the network computes.

A core block holds three GRUs of hidden size H (intra-frame forward and backward, inter-frame)
and two projections back to the core channels (intra_proj reads [fwd, bwd], 2H wide; inter_proj
reads H). Growing H to H' keeps the function when

* every old unit reads only old units: its rows of weight_hh get zeros in the new columns, its
  rows of weight_ih and both biases stay as they were (PyTorch orders the gate rows r, z, n, each
  block H rows long, so the old rows move to the start of each H'-long block);
* nothing reads the new units yet: the projections get zero columns for them.

The new units themselves start from PyTorch's default GRU initialisation (uniform in
±1/sqrt(H')), so they run and carry a gradient from the first step: the gradient of a zero
projection column is the new unit's output times the gradient at the projection, not zero.
"""
from __future__ import annotations

import math

import torch

GRUS = ("intra_fwd", "intra_bwd", "inter")


def _gate_rows(t: torch.Tensor, old: int, new: int, fill: torch.Tensor) -> torch.Tensor:
    """[3*old, ...] -> [3*new, ...]: each gate's old rows first, then rows of `fill`."""
    out = fill.clone()
    for g in range(3):
        out[g * new:g * new + old] = t[g * old:(g + 1) * old]
    return out


def widen_core(sd: dict, old: int, new: int, core_blocks: int, seed: int = 0) -> dict:
    """A state dict for core_hidden = new whose network computes what `sd` (core_hidden = old) does."""
    if new < old:
        raise ValueError(f"cannot narrow the core from {old} to {new}")
    gen = torch.Generator().manual_seed(seed)
    bound = 1.0 / math.sqrt(new)

    def uniform(*shape):
        return (torch.rand(*shape, generator=gen) * 2.0 - 1.0) * bound

    out = dict(sd)
    for b in range(core_blocks):
        p = f"core.{b}."
        for name in GRUS:
            g = p + name + ".gru."
            w_ih = sd[g + "weight_ih_l0"]
            out[g + "weight_ih_l0"] = _gate_rows(w_ih, old, new, uniform(3 * new, w_ih.shape[1]))
            w_hh = torch.zeros(3 * old, new)
            w_hh[:, :old] = sd[g + "weight_hh_l0"]
            fill = uniform(3 * new, new)
            out[g + "weight_hh_l0"] = _gate_rows(w_hh, old, new, fill)
            for bias in ("bias_ih_l0", "bias_hh_l0"):
                out[g + bias] = _gate_rows(sd[g + bias], old, new, uniform(3 * new))
        w = sd[p + "intra_proj.weight"]
        wide = torch.zeros(w.shape[0], 2 * new)
        wide[:, :old] = w[:, :old]
        wide[:, new:new + old] = w[:, old:]
        out[p + "intra_proj.weight"] = wide
        w = sd[p + "inter_proj.weight"]
        wide = torch.zeros(w.shape[0], new)
        wide[:, :old] = w
        out[p + "inter_proj.weight"] = wide
    return out
