#!/usr/bin/env bash
# Start or resume training in the background: one thread, low priority.
#   training/run_training.sh [train options]     (RUN=training/runs/main by default)
#   CPU=1 training/run_training.sh ...           pins the trainer to that core (taskset)
# Runs on the PyPI torch of training/venv when training/install.sh --venv made it
# (its CPU kernels train about 1.8 times faster than Debian's torch), else on
# Debian's. PYTHON=... chooses another interpreter.
# Resumes from $RUN/latest.pt when it exists. Stop with: kill "$(cat $RUN/train.pid)"
# (SIGTERM writes a checkpoint before exiting).
set -euo pipefail
cd "$(dirname "$0")/.."
RUN=${RUN:-training/runs/main}
mkdir -p "$RUN"
if [ -f "$RUN/train.pid" ] && kill -0 "$(cat "$RUN/train.pid")" 2>/dev/null; then
  echo "training already running (pid $(cat "$RUN/train.pid"))"
  exit 0
fi
PY=/usr/bin/python3
[ -x training/venv/bin/python ] && PY=training/venv/bin/python
PY=${PYTHON:-$PY}
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=PASSIVE OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
PIN=()
[ -n "${CPU:-}" ] && PIN=(taskset -c "$CPU")
nohup "${PIN[@]}" nice -n 10 "$PY" -u -m training.train --run "$RUN" "$@" >> "$RUN/train.log" 2>&1 &
echo $! > "$RUN/train.pid"
echo "training pid $(cat "$RUN/train.pid"), log $RUN/train.log"
