#!/usr/bin/env bash
# Account bridge benchmark, run by hand (not by CI).
#
#   bench/bridge-bench.sh [path/to/velmora-launcher]
#
# Times one account bridge call ({"action":"list"}) as the game client makes it: a new process per
# request, measured from the start of the process to its exit, on a temporary data folder and a
# temporary home (the key file lives there). Two calls warm the caches first, then RUNS calls
# (default 30) are timed. It reports:
#   bridge_ms  median wall time of a call, process start to exit
#   cpu_ms     median CPU time (user + system) of a call
#   rss_mb     peak resident size of one call (GNU time; 0 when /usr/bin/time is missing)
# The last line is exactly: bridge_ms=N cpu_ms=C rss_mb=M
set -uo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${1:-$root/build/velmora-launcher}
runs=${RUNS:-30}

die() { echo "bridge-bench: $*" >&2; exit 1; }
[[ -x $launcher ]] || die "no launcher at $launcher (build it, or pass its path)"

work=$(mktemp -d /tmp/velmora-bridge-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data"
request='{"action":"list"}'
expected='{"accounts":[],"protocol":2}'

call() { HOME=$work/home "$@" "$launcher" --velmora-account-bridge --data-dir "$work/data" <<<"$request"; }

for _ in 1 2; do
  answer=$(call) || die "the bridge call failed"
  [[ $answer == "$expected" ]] || die "unexpected answer: $answer"
done

to_ms() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000 + 0.5 }'; }
walls=()
cpus=()
TIMEFORMAT='%3R %3U %3S'
for _ in $(seq "$runs"); do
  read -r wall user sys < <({ time call >/dev/null; } 2>&1)
  walls+=("$(to_ms "$wall")")
  cpus+=("$(to_ms "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")")
done

rss_mb=0
if [[ -x /usr/bin/time ]]; then
  rss_kb=$({ HOME=$work/home /usr/bin/time -f '%M' "$launcher" --velmora-account-bridge --data-dir "$work/data" \
    <<<"$request" >/dev/null; } 2>&1 | tail -n 1)
  rss_mb=$(( (rss_kb + 512) / 1024 ))
fi

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "wall ms: $(printf '%s ' "$(printf '%s\n' "${walls[@]}" | sort -n | tr '\n' ' ')")" >&2
echo "bridge_ms=$(median "${walls[@]}") cpu_ms=$(median "${cpus[@]}") rss_mb=$rss_mb"
