#!/usr/bin/env bash
# Menu music benchmark, run by hand (not by CI).
#
#   bench/music-bench.sh [path/to/velmora-launcher-test] [runs]
#
# In the test-only launcher on a fresh data folder, a cached catalogue track of almost 16 MiB is
# handed to the page: the time from music_track's request to the audio element's canplay, over
# the time the same page takes from the address it then holds to canplay (same bytes, same run;
# the page plays catalogue tracks from a blob: address it builds from the core's data: answer).
# Also printed: the longest gap between painted frames while the track was handed over, while the
# page went from the address it held to canplay (the audio element's own share; the line keeps its
# name data_url_longest_frame_gap_ms), and over three seconds of the idle page before (the floor
# the machine's load sets).
# Each run starts the launcher afresh (a cold hand-over, the media engine's first track); a single
# hand-over's time spreads by hundreds of milliseconds with the media engine's own, so the runs
# (three unless told) each print their figures and ratio, and the result is the median ratio.
# The last line is exactly: music_handover_ratio=X (target: X <= 2)
set -uo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${1:-$root/build/tests/velmora-launcher-test}
die() { echo "music-bench: $*" >&2; exit 1; }
[[ -x $launcher ]] || die "no launcher at $launcher (build with -DVELMORA_TESTS=ON, or pass its path)"

runs=${2:-3}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "runs must be a whole number"

work=$(mktemp -d /tmp/velmora-music-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
ratios=()
for run in $(seq "$runs"); do
  rm -rf "${work:?}"/*
  out=$(xvfb-run -a -s "-screen 0 1600x900x24" node "$root/bench/music-timing.mjs" "$launcher" "$work" 2>&1) || {
    echo "$out" >&2
    die "the window part failed"
  }
  echo "run $run: load $(cut -d' ' -f1-3 /proc/loadavg)"
  grep -E '^(track_|music_|data_)' <<<"$out" | grep -v '^music_handover_ratio='
  ratio=$(grep -E '^music_handover_ratio=' <<<"$out" | tail -1 | cut -d= -f2)
  [[ -n $ratio ]] || die "run $run gave no ratio"
  echo "run $run ratio $ratio"
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "music_handover_ratio=$(awk -v r="$median" 'BEGIN { printf "%.2f", r }')"
