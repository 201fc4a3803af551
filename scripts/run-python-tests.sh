#!/usr/bin/env bash
# Runs the Python suites: the training package (Debian's Python and torch, as the
# training itself runs) and the evaluation helpers (in the evaluation venv made by
# tools/eval/install.sh). Installs the Debian packages the training tests need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/apt-install.sh" python3-torch python3-numpy python3-scipy python3-soundfile python3-pytest \
  libopenblas0-openmp

export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=PASSIVE
/usr/bin/python3 -m pytest -q -p no:cacheprovider training/tests
"${TSR_EVAL_VENV:-$root/out/eval-venv}/bin/python" -m pytest -q -p no:cacheprovider tools/eval
