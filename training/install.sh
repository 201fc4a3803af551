#!/usr/bin/env bash
# Installs what the training tools need (not needed by the C++ build or its tests).
#   training/install.sh          core: Python/torch stack, decoders, quick speech and noise sources
#   training/install.sh --slow   also the large game data packages (more speech and ambience)
#   training/install.sh --venv   (with or without --slow) also training/venv: torch from PyPI with
#                                the Python stack, which the trainer prefers (about 1.8 times
#                                faster per step than Debian's torch; a 3 GB download)
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

CORE=(
  python3-torch python3-numpy python3-scipy python3-soundfile python3-matplotlib python3-pytest
  libopenblas0-openmp ffmpeg unzip
  # speech (synthetic and recorded)
  espeak-ng festival festvox-us-slt-hts
  asterisk-core-sounds-en-wav asterisk-core-sounds-es-g722 asterisk-core-sounds-fr-g722
  asterisk-core-sounds-ru-g722
  tuxpaint-stamps-default fillets-ng-data-cs
  # noise
  sonic-pi-samples hedgewars-data freedroidrpg-data
)
SLOW=(
  beneath-a-steel-sky flight-of-the-amazon-queen warzone2100-data
  0ad-data supertuxkart-data megaglest-data
)

PKGS=("${CORE[@]}")
VENV=0
for a in "$@"; do
  case "$a" in
    --slow) PKGS+=("${SLOW[@]}") ;;
    --venv) VENV=1; PKGS+=(python3-venv) ;;
    *) echo "unknown option $a"; exit 1 ;;
  esac
done

# apt-get update only when something is missing (a package dpkg does not know counts as missing)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "run as root (apt-get)"; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$VENV" = 1 ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  [ -x "$here/venv/bin/python" ] || /usr/bin/python3 -m venv "$here/venv"
  "$here/venv/bin/pip" install -q torch numpy scipy soundfile matplotlib pytest
fi
