#!/usr/bin/env bash
# Installs what is needed, checks the C++ formatting, runs the Python suites
# (training, evaluation helpers), builds everything and runs all C++ tests: a
# short run of every fuzz target (sanitised clang build), the thread hand-over
# tests under ThreadSanitizer, the editor's open/close test under
# AddressSanitizer, then the whole CTest suite (unit tests, the editor under Xvfb,
# the built bundles in JUCE's VST3 hosting, in lilv, in pedalboard and through a
# Turtle parser; the last two from the evaluation venv).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSR_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
"$root/tools/eval/install.sh"
"$root/scripts/check-format.sh"
"$root/scripts/run-python-tests.sh"
"$root/scripts/build.sh"
"$root/scripts/run-fuzzers.sh" "${TSR_FUZZ_SECONDS:-15}"
"$root/scripts/run-tsan.sh"
"$root/scripts/run-asan-gui.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
