#!/usr/bin/env bash
# Fault sweep of the update installation, run by hand (not by CI).
#
#   bench/update-install-sweep.sh [--jobs N] [--only REGEX] BUILD_DIR
#   bench/update-install-sweep.sh --case SPEC BUILD_DIR     (one case, its folder kept, every check shown)
#
# BUILD_DIR is a build made with -DVELMORA_TESTS=ON (its velmora-launcher, window part, installer
# and the tests' updated-launcher stand-in are used). Each case is a scratch launcher folder in
# which the installer (the new launcher confirming, or ending at once) or a start of the launcher
# settling an interrupted installation runs under strace with one fault at the N-th call of one
# kind: openat, write, fsync, fdatasync, rename(at2), link(at), mkdir(at), unlink(at) failing
# with EIO, EMFILE or ENOSPC once or from there on, or SIGKILL; or a setup of either version
# over each state the installer leaves (reinstall/...). Two clean starts follow, each
# checked: every target all old or all new, no .velm-new or *.tmp left, the journal gone only
# once the folder is whole, the markers' texts true to the files. Prints a summary table and
# writes each failing case with its reproduction command to failures.log in the work folder
# (SWEEP_WORK, else a new folder in /dev/shm).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
jobs=$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))
only="" one=""
while [[ $# -gt 1 ]]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --case) one=$2; shift 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 1 ]] || { sed -n '2,18p' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd)
for tool in strace python3 xargs; do command -v "$tool" >/dev/null || { echo "update-install-sweep: $tool is not installed" >&2; exit 1; }; done
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=${SWEEP_WORK:-$(mktemp -d "$base/velmora-install-sweep.XXXXXX")}
mkdir -p "$work"
sweep="$here/update_install_sweep.py"
# The interpreter itself (a version manager's shim costs a start of its own per call).
python=$(python3 -c 'import sys; print(sys.executable)')
export SWEEP_JOBS=$jobs

if [[ -n $one ]]; then
  exec "$python" "$sweep" show "$build" "$work" "$one"
fi

start=$(date +%s)
"$python" "$sweep" cases "$build" "$work" >"$work/cases.txt"
[[ -z $only ]] || { grep -E -- "$only" "$work/cases.txt" >"$work/cases.only" || true; mv "$work/cases.only" "$work/cases.txt"; }
echo "$(wc -l <"$work/cases.txt") cases, $jobs at once, in $work" >&2
rm -rf "$work/results"
# Shuffled, so that slow and quick cases mix; 20 cases to a process.
shuf "$work/cases.txt" | xargs -P "$jobs" -n 20 "$python" "$sweep" run "$build" "$work" >"$work/runs.txt" 2>"$work/findings.txt" || true
rm -rf "$work/cases"
"$python" "$sweep" report "$work" "$0 --case SPEC $build" | tee "$work/summary.txt"
echo "took $(( $(date +%s) - start )) s" | tee -a "$work/summary.txt"
