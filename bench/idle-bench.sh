#!/usr/bin/env bash
# Idle benchmark, run by hand (not by CI).
#
#   bench/idle-bench.sh [path/to/velmora-launcher-test]
#
# What the window costs while nobody touches it, in one run under one Xvfb (bench/idle-timing.mjs):
# the test launcher with the default settings (menu music playing) on a fresh data folder against
# the loopback services fake, idle on Home, on Settings (where only the unseen-tips glow moves), and
# on Home with another X window holding the focus; then bare WebKitGTK windows of the same size
# (bench/idle_bare.cpp, WebKit's own defaults) showing the same moving parts: the sky's clouds and
# birds with their wings and the glowing tips button (bench/idle-pages/sky.html), and the glowing
# button on a page of text (bench/idle-pages/text.html). Each is measured over 20 s
# (SECONDS_PER_CASE) once it has settled (SETTLE_MS, 6000): the CPU of all its processes, summed
# over their threads, in cores; each line also names the busiest kinds of thread. Every case runs
# ROUNDS times (default 3; the launcher's three cases in turn, then the bare windows in turn), and
# the figures below are the medians: without a GPU a window's frame rate wanders between about 40
# and 60 frames a second from one stretch to the next, and one 20 s sample catches only one stretch.
# The last line is exactly:
#   idle_home_ratio=X idle_settings_ratio=Y unfocused_cores=Z
# (launcher on Home over the bare sky window, launcher on Settings over the bare text window, and
# the launcher's cores out of the foreground). Targets: X <= 1.5, Y <= 1.5, Z <= 0.25.
set -uo pipefail
export LC_ALL=C
unset WEBKIT_INSPECTOR_SERVER

root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${1:-$root/build/tests/velmora-launcher-test}
die() { echo "idle-bench: $*" >&2; exit 1; }
[[ -x $launcher ]] || die "no launcher at $launcher (build with -DVELMORA_TESTS=ON, or pass its path)"
launcher=$(cd "$(dirname "$launcher")" && pwd)/$(basename "$launcher")
for tool in xvfb-run g++ pkg-config node WebKitWebDriver; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

work=$(mktemp -d /tmp/velmora-idle-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/idle-bare" "$root/bench/idle_bare.cpp" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) \
  || die "the bare window did not build"
g++ -O2 -o "$work/idle-focus" "$root/tests/platform/helpers/focus_taker.cpp" $(pkg-config --cflags --libs x11) \
  || die "the focus window did not build"

out=$(xvfb-run -a -s "-screen 0 1600x900x24" node "$root/bench/idle-timing.mjs" "$launcher" "$work" "$work/idle-bare" \
  "$work/idle-focus" "$root/bench/idle-pages" 2>&1) || { echo "$out" >&2; die "the window part failed"; }
grep -v -E '^(idle_home_ratio=|idle bench: passed|1 passed)' <<<"$out"
line=$(grep -E '^idle_home_ratio=' <<<"$out" | tail -1)
[[ -n $line ]] || die "no result line"
echo "$line"
