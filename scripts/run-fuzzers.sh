#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) in their own clang build directory,
# where every target is instrumented, and runs each on a working copy of its seed
# corpus (so findings and new inputs never land in the source tree).
#
#   scripts/run-fuzzers.sh [SECONDS_PER_TARGET [TARGET ...]]
#
# SECONDS_PER_TARGET defaults to 600; TARGETs are corpus folder names under
# tests/fuzz/corpus (default: all). TSR_FUZZ_BUILD_DIR (default build-fuzz) and
# TSR_FUZZ_JOBS (default 2) change the build directory and ninja's job count.
# Crashes are written to BUILD/fuzz-work/TARGET/artifacts; the exit status is
# non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
build=${TSR_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${TSR_FUZZ_JOBS:-2}
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(ls tests/fuzz/corpus); fi

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTSR_BUILD_FUZZERS=ON -DTSR_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
nice -n 10 ninja -C "$build" -j"$jobs" "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n tests/fuzz/corpus/"$t"/* "$work/corpus/"
  echo "== fuzz_$t for ${seconds}s"
  if ! nice -n 10 "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "fuzz_$t FAILED, see $work/log.txt and $work/artifacts"
    status=1
  fi
  grep -E '^(stat::|#[0-9]+ +DONE|Done )' "$work/log.txt" || tail -n 5 "$work/log.txt"
done
exit $status
