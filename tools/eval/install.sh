#!/usr/bin/env bash
# Creates the evaluation venv with the pyenv python3 on PATH (not Debian's /usr/bin/python3) and
# installs tools/eval/requirements.txt into it. pesq builds from source: it needs a C compiler
# (build-essential, from scripts/install-deps.sh).
#   tools/eval/install.sh            -> out/eval-venv
#   TSR_EVAL_VENV=DIR tools/eval/install.sh
# Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
venv=${TSR_EVAL_VENV:-"$root/out/eval-venv"}
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
"$venv/bin/pip" install --quiet -r "$root/tools/eval/requirements.txt"
echo "evaluation venv ready: $venv"
