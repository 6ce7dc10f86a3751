#!/usr/bin/env bash
# Two launcher processes on one data folder both start, open their window and answer the page's
# first get_state; neither blocks the other. Both start with their tray, as on a desktop: the
# first on a session bus of its own (dbus-run-session), the second with no session bus at all,
# where the tray cannot be shown and the launcher goes on without it. Run under xvfb-run.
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
command -v dbus-run-session >/dev/null || { echo "dbus-run-session is not installed"; exit 1; }
VELMORA_TRACE_STARTUP=1 setsid dbus-run-session -- "$launcher" --data-dir "$data" >"$logs/1.out" 2>"$logs/1.err" &
pids+=("$!")
env -u DBUS_SESSION_BUS_ADDRESS VELMORA_TRACE_STARTUP=1 setsid "$launcher" --data-dir "$data" \
  >"$logs/2.out" 2>"$logs/2.err" &
pids+=("$!")
# A generous bound: two web engines starting at once on a busy machine take their time.
deadline=$((SECONDS + 100))
while ((SECONDS < deadline)); do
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
