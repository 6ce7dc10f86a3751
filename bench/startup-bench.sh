#!/usr/bin/env bash
# Start-up benchmark, run by hand (not by CI).
#
#   bench/startup-bench.sh [path/to/velmora-launcher]
#
# Measures the real front end against this machine's floor, in one run, alternating: the floor is a
# minimal GTK + WebKitGTK program (bench/startup_floor.cpp, built here) whose page, served from a
# custom scheme, posts one script message. RUNS times (default 5) each, under one Xvfb, the
# launcher on a fresh temporary --data-dir, every program in its own process group that is killed
# afterwards (WebKit processes can outlive their app). It measures:
#   window_ms  median time from process start to the page having run its first get_state answer
#              (the launcher prints that moment when VELMORA_TRACE_STARTUP is set)
#   floor_ms   median time from process start to the floor's message
#   shell_ms   median time from process start to the shell rendered after the splash (the page's
#              console line, printed with VELMORA_TRACE_STARTUP); each run's line also says how long
#              after the moment the splash allowed (its last turn, the rest and the fade) that was,
#              and when the shell's first frame was painted, measured from the same moment
#   pss_mb     median PSS summed over the launcher and its WebKit processes after IDLE_SECONDS idle
#              on the home page
#   floor_pss_mb  the same for the floor program after the same idle time (printed on its own line
#              before the last, with the last run's PSS of each process by kind of mapping,
#              bench/pss-classes.awk)
#   nav_ms     median page switch over three rounds of the sidebar pages (bench/nav-timing.mjs,
#              through WebKitWebDriver)
#   bundle_kb  the script bundle's size, the page's small first script included
# The last line is exactly: window_ms=N floor_ms=F shell_ms=S pss_mb=M nav_ms=P bundle_kb=K
# It measures with the tray off (VELMORA_NO_TRAY=1): the figures leave out the tray icon and its
# session-bus connection, as on a desktop without a tray. The start with the tray is run by the
# test app.two_launchers_on_one_data_folder.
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
for tool in Xvfb setsid ps awk g++ pkg-config node WebKitWebDriver; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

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

# The floor program.
floor=$work/startup-floor
g++ -O2 -std=c++20 -o "$floor" "$root/bench/startup_floor.cpp" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) \
  || die "the floor program did not build"

# Starts a program in its own process group on the bench display and waits for `pattern`
# (a sed expression printing the ms value) in its log; prints the pid, then the ms value.
start_and_wait() {
  local log=$1 pattern=$2
  shift 2
  DISPLAY=$display VELMORA_TRACE_STARTUP=1 VELMORA_NO_TRAY=1 setsid "$@" >"$log" 2>&1 </dev/null &
  local pid=$! found="" until
  # setsid makes the group once it runs, which on a busy machine can be after this line.
  until=$(( $(now_ms) + 5000 ))
  until [[ $(ps -o pgid= -p "$pid" | tr -d ' ') == "$pid" ]]; do
    (( $(now_ms) < until )) || die "$1 is not its own process group"
    sleep 0.01
  done
  until=$(( $(now_ms) + answer_timeout * 1000 ))
  while (( $(now_ms) < until )); do
    found=$(sed -n "$pattern" "$log" | head -n 1)
    [[ -n $found ]] && break
    alive "$pid" || break
    sleep 0.02
  done
  echo "$pid $found"
}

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

# One line per process: its PSS by kind of mapping (bench/pss-classes.awk).
pss_classes() {
  local label=$1 p
  shift
  for p in "$@"; do
    [[ -r /proc/$p/smaps ]] || continue
    echo "pss by mapping, $label $(cat "/proc/$p/comm" 2>/dev/null): $(awk -f "$root/bench/pss-classes.awk" "/proc/$p/smaps" 2>/dev/null)"
  done
}

window_times=()
floor_times=()
shell_times=()
sizes=()
floor_sizes=()
class_lines=()
for run in $(seq "$runs"); do
  # The floor first, then the launcher, so both see the same state of the machine.
  start=$EPOCHREALTIME
  floor_start_ms=$(to_ms "$start")
  read -r floor_pid floor_at <<<"$(start_and_wait "$work/floor-$run.log" 's/^floor-trace: message at \([0-9]*\) ms$/\1/p' "$floor")"
  app_pid=$floor_pid
  [[ -n $floor_at ]] || die "run $run: the floor program sent no message within ${answer_timeout} s"
  floor_times+=("$((floor_at - $(to_ms "$start")))")
  floor_request=$(sed -n 's/^floor-trace: page request at \([0-9]*\) ms$/\1/p' "$work/floor-$run.log" | head -n 1)
  sleep "$idle_seconds"
  alive "$floor_pid" || die "run $run: the floor program exited during the idle wait"
  mapfile -t pids < <(group_pids "$floor_pid")
  read -r floor_kb floor_breakdown <<<"$(pss_of "${pids[@]}")"
  floor_sizes+=("$(( (floor_kb + 512) / 1024 ))")
  (( run == runs )) && mapfile -t -O "${#class_lines[@]}" class_lines < <(pss_classes floor "${pids[@]}")
  kill_group "$floor_pid"

  data=$work/data-$run
  log=$work/run-$run.log
  mkdir -p "$data"
  start=$EPOCHREALTIME
  read -r app_pid answered <<<"$(start_and_wait "$log" 's/^velmora-trace: first get_state answer at \([0-9]*\) ms$/\1/p' \
    "$launcher" --data-dir "$data")"
  if [[ -z $answered ]]; then
    echo "--- launcher output (run $run) ---" >&2
    tail -n 20 "$log" >&2
    die "run $run: no get_state answer within ${answer_timeout} s (is VELMORA_TRACE_STARTUP supported by this build?)"
  fi
  window_ms=$((answered - $(to_ms "$start")))
  # Where the time goes: before the page is first asked for (process set-up, window, web process)
  # and after it (the page, its script and the first get_state).
  app_request=$(sed -n 's/^velmora-trace: first page request at \([0-9]*\) ms$/\1/p' "$log" | head -n 1)
  shell_at=""
  until=$(( $(now_ms) + answer_timeout * 1000 ))
  while [[ -z $shell_at ]] && (( $(now_ms) < until )); do
    shell_at=$(sed -n 's/.*velmora-trace: shell rendered at \([0-9]*\) ms.*/\1/p' "$log" | head -n 1)
    [[ -n $shell_at ]] || sleep 0.02
  done
  [[ -n $shell_at ]] || die "run $run: the page did not report its shell"
  shell_ms=$((shell_at - $(to_ms "$start")))
  # When the splash's last turn and fade let the shell come (the page's own reckoning).
  due_at=$(sed -n 's/.*velmora-trace: splash due at \([0-9]*\) ms.*/\1/p' "$log" | head -n 1)
  late=${due_at:+$((shell_at - due_at))}
  # When its first frame was on screen (the page's next paint after the render).
  painted_at=""
  until=$(( $(now_ms) + 5000 ))
  while [[ -z $painted_at ]] && (( $(now_ms) < until )); do
    painted_at=$(sed -n 's/.*velmora-trace: shell painted at \([0-9]*\) ms.*/\1/p' "$log" | head -n 1)
    [[ -n $painted_at ]] || sleep 0.02
  done
  painted_late=${due_at:+${painted_at:+$((painted_at - due_at))}}

  sleep "$idle_seconds"
  alive "$app_pid" || die "run $run: the launcher exited during the idle wait"
  mapfile -t pids < <(group_pids "$app_pid")
  read -r pss_kb breakdown <<<"$(pss_of "${pids[@]}")"
  pss_mb=$(( (pss_kb + 512) / 1024 ))
  (( run == runs )) && mapfile -t -O "${#class_lines[@]}" class_lines < <(pss_classes launcher "${pids[@]}")

  kill_group "$app_pid"
  app_pid=""
  rm -rf "$data"

  echo "run $run: window_ms=$window_ms floor_ms=${floor_times[-1]} shell_ms=$shell_ms (${late:-?} ms after the splash was due, painted ${painted_late:-?} ms after)" \
    "pss_mb=$pss_mb ($breakdown ) floor_pss_mb=${floor_sizes[-1]} ($floor_breakdown )" \
    "page asked for at ${app_request:+$((app_request - $(to_ms "$start")))} ms (floor $(( ${floor_request:-0} - floor_start_ms )) ms)"
  window_times+=("$window_ms")
  shell_times+=("$shell_ms")
  sizes+=("$pss_mb")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Printed before the page switches are timed, so a failure there keeps the start-up figures.
printf '%s\n' "${class_lines[@]}"
echo "floor_pss_mb=$(median "${floor_sizes[@]}")"
figures="window_ms=$(median "${window_times[@]}") floor_ms=$(median "${floor_times[@]}") shell_ms=$(median "${shell_times[@]}") pss_mb=$(median "${sizes[@]}")"

mkdir -p "$work/nav-data"
nav_line=$(DISPLAY=$display node "$root/bench/nav-timing.mjs" "$launcher" "$work/nav-data" "$work/nav-driver.log" | tail -n 1)
[[ $nav_line == nav_ms=* ]] || die "page switches could not be timed (start-up: $figures): $nav_line ($(tail -n 5 "$work/nav-driver.log"))"
bundle=$(dirname "$launcher")/web/bundle.json
bundle_kb=$(node -e 'console.log(Math.round(((b) => b.scriptBytes + (b.bootBytes ?? 0))(require(process.argv[1])) / 1024))' "$bundle") \
  || die "no bundle record at $bundle"

echo "$figures ${nav_line} bundle_kb=$bundle_kb"
