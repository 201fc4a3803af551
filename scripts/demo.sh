#!/usr/bin/env bash
# The main job: installs what is needed, builds the renderer and renders the bundled
# noisy voice clip through the plug-in's processor with the factory program
# "Good starting point". Arguments replace that choice and go to tsr-render (for
# example: --program 4, or --set strength=80).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" tsr-render
mkdir -p "$root/out"
[ $# -gt 0 ] || set -- --program 0
"${TSR_BUILD_DIR:-$root/build}/tsr-render" "$root/resources/demo/noisy_voice_48k.wav" "$root/out/demo_processed.wav" "$@"
