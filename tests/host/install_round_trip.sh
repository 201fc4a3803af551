#!/usr/bin/env bash
# Installs the build into a temporary home (user layout), checks what arrived, then
# uninstalls and checks that exactly that is gone: a file the user had beside the
# bundles stays.
#   install_round_trip.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3" && echo mine > "$home/.vst3/other-plugin.txt"

HOME="$home" cmake --install "$build" >/dev/null
expected=(
  ".vst3/Tamsor Zido 1.1.vst3/Contents/x86_64-linux/Tamsor Zido 1.1.so"
  ".lv2/Tamsor Zido 1.1.lv2/libTamsor Zido 1.1.so"
  ".lv2/Tamsor Zido 1.1.lv2/manifest.ttl"
  ".lv2/Tamsor Zido 1.1.lv2/dsp.ttl"
  ".local/bin/tamsor-zido"
  ".local/bin/tsr-render"
  ".local/share/applications/tamsor-zido.desktop"
  ".local/share/icons/hicolor/scalable/apps/tamsor-zido.svg"
)
for f in "${expected[@]}"; do
  [ -e "$home/$f" ] || { echo "not installed: ~/$f" >&2; exit 1; }
done
for f in .local/bin/tamsor-zido .local/bin/tsr-render; do
  [ -x "$home/$f" ] || { echo "not executable: ~/$f" >&2; exit 1; }
done
installed=$(find "$home" -type f | wc -l)

HOME="$home" cmake -DMANIFEST="$build/install_manifest.txt" -P "$source/cmake/Uninstall.cmake" >/dev/null
left=$(cd "$home" && find . -type f)
if [ "$left" != "./.vst3/other-plugin.txt" ]; then
  echo "after uninstall, expected only the user's own file, found:" >&2
  echo "$left" >&2
  exit 1
fi
for bundle in ".vst3/Tamsor Zido 1.1.vst3" ".lv2/Tamsor Zido 1.1.lv2"; do
  [ ! -e "$home/$bundle" ] || { echo "bundle folder left: ~/$bundle" >&2; exit 1; }
done
echo "installed $((installed - 1)) files, uninstalled them all"
