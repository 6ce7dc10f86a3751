#!/usr/bin/env bash
# Two launcher processes on one data folder both start, open their window and answer the page's
# first get_state; neither blocks the other. Run under xvfb-run.
set -euo pipefail
launcher=$1
data=$(mktemp -d)
logs=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  rm -rf "$data" "$logs"
}
trap cleanup EXIT
for n in 1 2; do
  VELMORA_NO_TRAY=1 VELMORA_TRACE_STARTUP=1 setsid "$launcher" --data-dir "$data" >"$logs/$n.out" 2>"$logs/$n.err" &
  pids+=("$!")
done
for _ in $(seq 1 300); do
  ready=0
  for n in 1 2; do grep -q 'first get_state answer' "$logs/$n.err" && ready=$((ready + 1)); done
  if [[ $ready == 2 ]]; then
    for pid in "${pids[@]}"; do kill -0 "$pid" || { echo "launcher $pid ended early"; exit 1; }; done
    echo "both launchers answered"
    exit 0
  fi
  sleep 0.1
done
echo "timed out"; tail -n 5 "$logs"/*.err
exit 1
