"""The built VST3 bundle in a third-party host (pedalboard, from PyPI): what the host
sees after each factory program, and what a saved state restores.

Run by CTest in the evaluation venv (tools/eval/install.sh):
    out/eval-venv/bin/python -m pytest tests/host/test_pedalboard_host.py --bundle "build/.../Tamsor Zido 1.1.vst3"
"""
import numpy as np
import pedalboard
import pytest

FS = 48000.0
NOISE = (np.random.default_rng(3).standard_normal((2, 24000)) * 0.05).astype(np.float32)
OWN = ["strength", "engine", "dereverb", "smooth", "voice_mode", "latency", "dereverb_boost", "balance"]


@pytest.fixture(scope="module")
def bundle(request):
    path = request.config.getoption("--bundle")
    if not path:
        pytest.skip("no --bundle given")
    return path


def view(plugin):
    return {name: getattr(plugin, name) for name in OWN}


def restored_copy(bundle, plugin):
    """A second instance restored from plugin's state: the host reads every value back."""
    other = pedalboard.load_plugin(bundle)
    other.raw_state = plugin.raw_state
    return other


def test_every_program_reaches_the_hosts_parameter_view(bundle):
    plugin = pedalboard.load_plugin(bundle)
    names = plugin.parameters["program"].valid_values
    assert len(names) == 12
    # A fresh instance already holds the program the host names as current.
    assert view(plugin) == view(restored_copy(bundle, plugin))
    assert plugin.program == names[0] and plugin.strength == pytest.approx(30.0)

    for name in names[4:] + names[:4]:
        plugin.program = name
        plugin.process(NOISE, FS, reset=False)
        assert plugin.program == name
        assert view(plugin) == view(restored_copy(bundle, plugin)), name
        assert plugin.latency == ("LOW" if name.endswith("[LL]") else "ZERO")


def test_a_state_saved_after_a_program_change_restores_the_same_output(bundle):
    plugin = pedalboard.load_plugin(bundle)
    plugin.program = "Lifesaver [LL]"
    plugin.process(NOISE, FS)
    copy = restored_copy(bundle, plugin)
    a = plugin.process(NOISE, FS, reset=True)
    b = copy.process(NOISE, FS, reset=True)
    assert np.abs(a).max() > 0
    np.testing.assert_array_equal(a, b)
