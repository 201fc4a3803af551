#!/usr/bin/env bash
# Builds the editor's test program with AddressSanitizer (leak detection on) in a
# build folder of its own and runs the test that opens and closes the window fifty
# times while the audio thread runs, under a virtual X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TSR_ASAN_BUILD_DIR:-$root/build-asan}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
  "${launcher[@]}" >/dev/null
ninja -C "$build" -j "${TSR_JOBS:-2}" test_gui >"$build/asan-build.log" 2>&1 || { tail -n 40 "$build/asan-build.log"; exit 1; }
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/test_gui" --gtest_filter='EditorLifetime.*'
