#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*Fuzzer.cpp, and tests/fuzz/plugin/*Fuzzer.cpp
# which drive the processor through the plug-in's shared code) with clang in a build folder
# of their own (AddressSanitizer, UndefinedBehaviorSanitizer, coverage counters),
# writes the seed corpus from the blob fixtures (the text and session targets take
# theirs from tests/fuzz/corpus/<name>) and runs every target for a fixed
# time with leak detection. Exits non-zero when a target finds a crash, a leak or
# undefined behaviour; the input that did it is kept under fuzz-artifacts/.
#
#   scripts/run-fuzzers.sh [SECONDS]      (default 20 seconds per target)
#
# Environment: TSR_FUZZ_BUILD_DIR (default build-fuzz in the source tree),
# TSR_FUZZ_JOBS (ninja jobs, default 2). The working corpus under fuzz-corpus/
# in the build folder is kept between runs and grows with what the fuzzer finds.
set -euo pipefail

seconds="${1:-20}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TSR_FUZZ_BUILD_DIR:-$root/build-fuzz}"

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTSR_BUILD_FUZZERS=ON -DTSR_BUILD_PLUGIN=ON -DTSR_BUILD_TESTS=OFF -DTSR_BUILD_BENCHMARKS=OFF \
    "${launcher[@]}" >/dev/null
fi
mkdir -p "$build"
if ! ninja -C "$build" -j "${TSR_FUZZ_JOBS:-2}" fuzzers >"$build/fuzz-build.log" 2>&1; then
  tail -n 40 "$build/fuzz-build.log"
  exit 1
fi

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/make_fuzz_corpus" "$seeds" >/dev/null

status=0
while read -r name; do
  [ -n "$name" ] || continue
  exe="$build/$name"
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # Parser-only targets get the small containers; the full network blobs would
  # slow them down a hundredfold without reaching more of the parser.
  case "$name" in
    fuzz_parse_blob) seed_dirs=("$seeds/containers") ;;
    fuzz_editor_size|fuzz_settings|fuzz_preset_reader|fuzz_session_state)
      seed_dirs=("$root/tests/fuzz/corpus/${name#fuzz_}") ;;
    *) seed_dirs=("$seeds/containers" "$seeds/networks") ;;
  esac
  echo "== $name: ${seconds}s"
  set +e
  "$exe" -max_total_time="$seconds" -detect_leaks=1 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seed_dirs[@]}" >"$log" 2>&1
  rc=$?
  set -e
  # The last coverage line and the final statistics summarise the run.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    echo "!! $name failed (exit $rc); log: $log; inputs: $artifacts"
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -n 5 || true
    status=1
  fi
done <"$build/fuzz-targets.txt"
exit "$status"
