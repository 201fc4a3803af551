#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/, bench/ or tools/ differs from what
# clang-format makes of it with the project's .clang-format. To fix: run the same
# file list through `clang-format -i`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files 'src/*.h' 'src/*.cpp' 'src/*.inl' 'tests/*.h' 'tests/*.cpp' \
                                  'bench/*.h' 'bench/*.cpp' 'tools/*.h' 'tools/*.cpp')
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "format check: ${#files[@]} files match .clang-format"
else
  echo "format check failed: run clang-format -i on the files named above" >&2
  exit 1
fi
