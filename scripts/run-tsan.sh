#!/usr/bin/env bash
# Builds the engine library and its analysis tests with ThreadSanitizer in a build
# folder of their own and runs the tests that hand data between threads: the
# sample ring and the double-buffered result record of the inference pipeline.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TSR_TSAN_BUILD_DIR:-$root/build-tsan}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTSR_BUILD_PLUGIN=OFF -DTSR_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  "${launcher[@]}" >/dev/null
ninja -C "$build" -j "${TSR_JOBS:-2}" test_analysis >"$build/tsan-build.log" 2>&1 || { tail -n 40 "$build/tsan-build.log"; exit 1; }
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/test_analysis" --gtest_filter='InferencePipeline.*'
