"""The four conditioning inputs of the network, as the plug-in sets them.

The C++ side holds the same record (src/analysis/ModelControls.h): `denoise` is always 1,
`dereverb` is 1 plus the DEREVERB amount (0..1), and the two reserved inputs stay at 0.5.
The engine starts from the controls of DEREVERB 0 and glides them per hop.
"""
from __future__ import annotations

from dataclasses import astuple, dataclass


@dataclass(frozen=True)
class ModelControls:
    denoise: float = 1.0
    dereverb: float = 1.0
    reserved0: float = 0.5
    reserved1: float = 0.5

    @staticmethod
    def for_dereverb(amount: float) -> "ModelControls":
        """The controls for a DEREVERB amount in 0..1."""
        return ModelControls(dereverb=1.0 + float(amount))

    def as_list(self) -> list[float]:
        return list(astuple(self))


START = ModelControls()  # the engine's controls at construction (DEREVERB 0)
