#!/usr/bin/env bash
# Start-up benchmark, run by hand (not by CI).
#
#   bench/startup-bench.sh [path/to/velmora-launcher]
#
# Starts the launcher RUNS times (default 5) under its own Xvfb, each time on a fresh temporary
# --data-dir, in its own process group that is killed afterwards (WebKit processes can outlive the
# app). Per run it measures:
#   - the time from process start to the page having run its first get_state answer (the launcher
#     prints that moment on standard error when VELMORA_TRACE_STARTUP is set);
#   - memory as PSS summed over the launcher and its WebKit processes after IDLE_SECONDS idle.
# It measures with the tray off (VELMORA_NO_TRAY=1): the figures leave out the tray icon and its
# session-bus connection, as on a desktop without a tray. The start with the tray is run by the
# test app.two_launchers_on_one_data_folder.
# The last line is exactly: window_ms=<median ms> pss_mb=<median MB>
set -uo pipefail
export LC_ALL=C
unset WEBKIT_INSPECTOR_SERVER  # would switch the launcher to automation mode

root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${1:-$root/build/velmora-launcher}
runs=${RUNS:-5}
idle_seconds=${IDLE_SECONDS:-5}
answer_timeout=${ANSWER_TIMEOUT:-30}

die() { echo "startup-bench: $*" >&2; exit 1; }
[[ -x $launcher ]] || die "no launcher at $launcher (build it, or pass its path)"
launcher=$(cd "$(dirname "$launcher")" && pwd)/$(basename "$launcher")
for tool in Xvfb setsid ps awk; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
xvfb_pid=""
app_pid=""

to_ms() { echo $(( ${1%.*} * 1000 + 10#${1#*.} / 1000 )); }
now_ms() { to_ms "$EPOCHREALTIME"; }

alive() { [[ -n $1 ]] && [[ -e /proc/$1 ]] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# Pids of a process group and of every descendant of its leader, zombies left out.
group_pids() {
  local leader=$1
  ps -eo pid=,ppid=,pgid=,stat= | awk -v leader="$leader" '
    { pid[NR] = $1; ppid[NR] = $2; pgid[NR] = $3; zombie[NR] = ($4 ~ /^Z/) }
    END {
      keep[leader] = 1
      for (changed = 1; changed; ) {
        changed = 0
        for (i = 1; i <= NR; i++)
          if (!(pid[i] in keep) && (pgid[i] == leader || ppid[i] in keep)) { keep[pid[i]] = 1; changed = 1 }
      }
      for (i = 1; i <= NR; i++) if ((pid[i] in keep) && !zombie[i]) print pid[i]
    }'
}

# Ends a process group: TERM, then KILL after two seconds; stragglers outside the group by pid.
kill_group() {
  local leader=$1 pids p
  [[ -n $leader ]] || return 0
  pids=$(group_pids "$leader")
  kill -TERM -- "-$leader" 2>/dev/null
  for _ in $(seq 20); do
    [[ -z $(group_pids "$leader") ]] && break
    sleep 0.1
  done
  kill -KILL -- "-$leader" 2>/dev/null
  for p in $pids; do kill -KILL "$p" 2>/dev/null; done
  wait "$leader" 2>/dev/null
  return 0
}

cleanup() {
  kill_group "$app_pid"
  kill_group "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One Xvfb for all runs, on a display number it picks itself.
setsid Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  alive "$xvfb_pid" || die "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  sleep 0.1
done
[[ -s $work/display ]] || die "Xvfb gave no display number within 10 s"
display=:$(head -n 1 "$work/display")

# Sums Pss (kB) over the given pids; prints "total_kb name=kb ..." for the breakdown.
pss_of() {
  local total=0 parts="" p kb name
  for p in "$@"; do
    kb=$(awk '/^Pss:/ { print $2; exit }' "/proc/$p/smaps_rollup" 2>/dev/null) || continue
    [[ -n $kb ]] || continue
    name=$(cat "/proc/$p/comm" 2>/dev/null)
    total=$((total + kb))
    parts+=" ${name// /_}=$((kb / 1024))MB"
  done
  echo "$total$parts"
}

times=()
sizes=()
for run in $(seq "$runs"); do
  data=$work/data-$run
  log=$work/run-$run.log
  mkdir -p "$data"

  start=$EPOCHREALTIME
  DISPLAY=$display VELMORA_TRACE_STARTUP=1 VELMORA_NO_TRAY=1 \
    setsid "$launcher" --data-dir "$data" >"$log" 2>&1 </dev/null &
  app_pid=$!
  # A group leader would have made setsid fork; then its pid is not the launcher's.
  [[ $(ps -o pgid= -p "$app_pid" | tr -d ' ') == "$app_pid" ]] || die "launcher is not its own process group"

  answered=""
  deadline=$(( $(now_ms) + answer_timeout * 1000 ))
  while (( $(now_ms) < deadline )); do
    answered=$(sed -n 's/^velmora-trace: first get_state answer at \([0-9]*\) ms$/\1/p' "$log" | head -n 1)
    [[ -n $answered ]] && break
    alive "$app_pid" || break
    sleep 0.02
  done
  if [[ -z $answered ]]; then
    echo "--- launcher output (run $run) ---" >&2
    tail -n 20 "$log" >&2
    die "run $run: no get_state answer within ${answer_timeout} s (is VELMORA_TRACE_STARTUP supported by this build?)"
  fi
  window_ms=$((answered - $(to_ms "$start")))

  sleep "$idle_seconds"
  alive "$app_pid" || die "run $run: the launcher exited during the idle wait"
  mapfile -t pids < <(group_pids "$app_pid")
  read -r pss_kb breakdown <<<"$(pss_of "${pids[@]}")"
  pss_mb=$(( (pss_kb + 512) / 1024 ))

  kill_group "$app_pid"
  app_pid=""
  rm -rf "$data"

  echo "run $run: window_ms=$window_ms pss_mb=$pss_mb ($breakdown )"
  times+=("$window_ms")
  sizes+=("$pss_mb")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "window_ms=$(median "${times[@]}") pss_mb=$(median "${sizes[@]}")"
