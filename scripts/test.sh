#!/usr/bin/env bash
# Installs what is needed, checks the C++ formatting, builds everything and runs
# all tests: a short run of
# every fuzz target (sanitised clang build), the thread hand-over tests under
# ThreadSanitizer, the editor's open/close test under AddressSanitizer, then the
# whole CTest suite (unit tests, the editor under Xvfb and
# the built VST3 bundle in a host).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSR_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
"$root/scripts/run-fuzzers.sh" "${TSR_FUZZ_SECONDS:-15}"
"$root/scripts/run-tsan.sh"
"$root/scripts/run-asan-gui.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
