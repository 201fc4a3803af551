#!/usr/bin/env bash
# Builds the .tar.gz and .deb packages (system layout below /usr: lib/vst3, lib/lv2,
# bin, share) into build/packages/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSR_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DTSR_INSTALL_LAYOUT=SYSTEM >/dev/null
"$root/scripts/build.sh" TamsorZido_VST3 TamsorZido_LV2 TamsorZido_Standalone tsr-render
(cd "$build" && cpack -B "$build/packages")
# The build folder goes back to the user layout for scripts/install.sh.
cmake -S "$root" -B "$build" -DTSR_INSTALL_LAYOUT=USER >/dev/null
ls -l "$build/packages"/*.deb "$build/packages"/*.tar.gz
