#!/usr/bin/env bash
# Remakes the pictures of the window from the real editor (tsr-screenshot, offscreen):
# - resources/plugin-screenshot.png, the manual's picture: 1919 x 1116 pixels (the
#   window at 1720 x 1000 drawn at 1919/1720 pixels per window pixel);
# - docs/images/window-860x500.png and docs/images/about-860x500.png for the README.
# Run it whenever the window changes, then rebuild (the manual's picture is embedded).
#   make-screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TSR_BUILD_DIR:-"$root/build"}}
shot="$build/tsr-screenshot"
[ -x "$shot" ] || { echo "make-screenshots: build tsr-screenshot first (scripts/build.sh tsr-screenshot)" >&2; exit 1; }

# The editor needs an X display; use a virtual one when none is set.
run() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

scene=(--strength 6.5 --dereverb 3 --levels -20 -26 0.72 --link A --track VOX1)
run "$shot" "$root/resources/plugin-screenshot.png" --size 1720x1000 --scale 1.11570 "${scene[@]}"
run "$shot" "$root/docs/images/window-860x500.png" "${scene[@]}"
run "$shot" "$root/docs/images/about-860x500.png" --about "${scene[@]}"
