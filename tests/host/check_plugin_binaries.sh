#!/usr/bin/env bash
# Checks the plug-in binaries as a user's machine and a host meet them:
# - the shared libraries they need are ones every Linux desktop has: the C/C++
#   runtime, the X11 family, freetype/fontconfig, png/jpeg/zlib, ALSA and GL;
# - they export the plug-in entry points and nothing else, so two builds loaded
#   into one host cannot bind to each other's code.
#   check_plugin_binaries.sh BINARY...
set -euo pipefail
allowed='^(libc|libm|libdl|libpthread|librt|ld-linux-x86-64|libstdc\+\+|libgcc_s|libX[A-Za-z0-9]*|libxcb[-a-z0-9]*|libfreetype|libfontconfig|libpng16|libjpeg|libz|libasound|libGL|libGLX|libOpenGL)\.so'
status=0
for binary in "$@"; do
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || { echo "no NEEDED entries read from $binary" >&2; status=1; continue; }
  while read -r lib; do
    if ! [[ "$lib" =~ $allowed ]]; then
      echo "$binary needs $lib, which is not on every desktop" >&2
      status=1
    fi
  done <<< "$needed"
  echo "$(basename "$binary"): $(echo $needed)"

  exported=$(nm -D --defined-only "$binary" | awk '{print $3}')
  while read -r symbol; do
    case "$symbol" in
      GetPluginFactory | ModuleEntry | ModuleExit | lv2_descriptor | lv2ui_descriptor) ;;
      *) echo "$binary exports $symbol" >&2; status=1 ;;
    esac
  done <<< "$exported"
  echo "$(basename "$binary") exports: $(echo $exported)"
done
exit $status
