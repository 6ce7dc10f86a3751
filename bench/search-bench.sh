#!/usr/bin/env bash
# Catalogue search benchmark, run by hand (not by CI).
#
#   bench/search-bench.sh [path/to/build]
#
# Times searches on the Mods page of the real window under Xvfb, against the window test's
# loopback Modrinth fake (velmora-services-fake, which answers at once), through WebKitWebDriver
# (bench/search-timing.mjs). Needs a build with tests (scripts/build.sh <dir> -DVELMORA_TESTS=ON):
# it runs that build's test launcher, which sends the Modrinth hosts to the fake. SEARCHES searches
# (default 9) are typed one after another, PAUSE_MS (default 2000) apart as a reader looks at the
# results; each is timed by the page from the last keystroke to the first frame after its results
# were drawn, the 220 ms search delay included.
# The last line is exactly: search_paint_ms=N (the median)
set -uo pipefail
export LC_ALL=C
unset WEBKIT_INSPECTOR_SERVER

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
launcher=$build/tests/velmora-launcher-test
searches=${SEARCHES:-9}
pause_ms=${PAUSE_MS:-2000}

die() { echo "search-bench: $*" >&2; exit 1; }
[[ -x $launcher && -x $build/tests/velmora-services-fake ]] \
  || die "no test launcher and services fake in $build/tests (build with -DVELMORA_TESTS=ON, or pass the build folder)"
for tool in xvfb-run node WebKitWebDriver; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

log=$(mktemp /tmp/velmora-search-bench.XXXXXX.log)
trap 'rm -f "$log"' EXIT
out=$(xvfb-run -a -s "-screen 0 1600x900x24" node "$root/bench/search-timing.mjs" "$launcher" "$log" "$searches" "$pause_ms")
status=$?
echo "$out" | head -n -1 >&2
last=$(echo "$out" | tail -n 1)
[[ $status == 0 && $last == search_paint_ms=* ]] || die "searches could not be timed: $last ($(tail -n 5 "$log"))"
echo "$last"
