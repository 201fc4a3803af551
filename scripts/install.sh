#!/usr/bin/env bash
# Builds and installs the plug-in for the current user: the VST3 bundle to ~/.vst3,
# the LV2 bundle to ~/.lv2, the standalone app (tamsor-zido) and tsr-render to
# ~/.local/bin, with a desktop entry and icon under ~/.local/share.
#   scripts/install.sh                 install (installs build dependencies first)
#   scripts/install.sh --uninstall     remove exactly what the last install wrote
#   scripts/install.sh --prefix DIR    system layout below DIR (lib/vst3, lib/lv2, bin, share)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSR_BUILD_DIR:-"$root/build"}

if [ "${1:-}" = "--uninstall" ]; then
  cmake -DMANIFEST="$build/install_manifest.txt" -P "$root/cmake/Uninstall.cmake"
  exit 0
fi

layout=(-DTSR_INSTALL_LAYOUT=USER)
install_args=()
if [ "${1:-}" = "--prefix" ]; then
  [ -n "${2:-}" ] || { echo "usage: scripts/install.sh [--uninstall | --prefix DIR]" >&2; exit 2; }
  layout=(-DTSR_INSTALL_LAYOUT=SYSTEM "-DCMAKE_INSTALL_PREFIX=$2")
  install_args=(--prefix "$2")
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" "${layout[@]}" >/dev/null
"$root/scripts/build.sh" TamsorZido_VST3 TamsorZido_LV2 TamsorZido_Standalone tsr-render
cmake --install "$build" "${install_args[@]}"
