#!/usr/bin/env bash
# Warm launch benchmark, run by hand (not by CI).
#
#   bench/warm-launch-bench.sh [vanilla|fabric|native]     (vanilla when not given)
#
# A fully installed instance of the runtime kind with files sized like the real ones: for
# "native" a 56 MB client.jar, about 300 MB of packages and 3,000 asset objects; for "vanilla"
# and "fabric" a release like 1.20.1 (a ~23 MB client jar, 40 libraries, 3,800 asset objects of
# ~600 MB), installed from the tests' loopback fakes by a first launch. Measured: the time from
# launch_instance to the "running" stage, split by stage (on stderr), the launcher's verification
# speed over the installed files, and, over the same files, the coreutils digest tool of the
# kind's digest (sha256sum for "native", sha1sum for the others) run in parallel (one process per
# CPU) as the baseline. The last line is exactly:
#   warm_launch_ms=N verify_mb_per_s=M sha256sum_mb_per_s=B limit_mb_per_s=L
# where L is this machine's hashing limit for the launch's concurrency: min(cores,
# concurrentDownloads) times the single-core speed `openssl speed` reports for the kind's digest
# over 1 MiB blocks, measured in the same run. The target is M >= 0.25 x L.
set -euo pipefail
export LC_ALL=C

kind=${1:-vanilla}
case $kind in
  native) digest_tool=sha256sum digest=sha256 ;;
  vanilla | fabric) digest_tool=sha1sum digest=sha1 ;;
  *) echo "warm-launch-bench: unknown runtime kind '$kind' (vanilla, fabric or native)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-warm-launch-bench-build}
work=$(mktemp -d /tmp/velmora-warm-launch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "warm-launch-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ java xargs "$digest_tool" nproc openssl pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velmora_core velmora_window velmora_test_support velmora_instance_guard test_java >/dev/null
bench="$build/warm_launch_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/warm_launch_bench.cpp" "$root/bench/warm_launch_loader.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_window.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 ayatana-appindicator3-0.1 icu-uc icu-i18n libzip) \
  -lgtest -lcurl -lssl -lcrypto -lpthread

java=$(readlink -f "$(command -v java)")
line=$("$bench" "$kind" "$work" "$java" "$build/java/loader-instance-guard.jar" "$build/tests/java")
echo "$line" >&2
bytes=$(sed 's/.*verified_bytes=\([0-9]*\).*/\1/' <<<"$line")

sync
start=$(date +%s.%N)
xargs -a "$work/files.txt" -d '\n' -P "$(nproc)" -n 64 "$digest_tool" >/dev/null
end=$(date +%s.%N)
baseline=$(awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%d", b / 1e6 / (e - s) }')

warm=$(sed 's/.*warm_launch_ms=\([0-9]*\).*/\1/' <<<"$line")
verify=$(sed 's/.*verify_mb_per_s=\([0-9]*\).*/\1/' <<<"$line")
concurrency=$(sed 's/.*concurrent_downloads=\([0-9]*\).*/\1/' <<<"$line")
cores=$(nproc)
if (( concurrency > cores )); then concurrency=$cores; fi
# openssl prints the speed in thousands of bytes per second, e.g. "sha1  1350565.89k".
single=$(openssl speed -evp "$digest" -bytes 1048576 -seconds 2 2>/dev/null | awk -v d="$digest" '$1 == d { sub(/k$/, "", $2); print $2 }')
[[ -n $single ]] || die "openssl speed reported nothing for $digest"
limit=$(awk -v s="$single" -v c="$concurrency" 'BEGIN { printf "%d", s * 1000 / 1e6 * c }')
echo "single_core_${digest}_mb_per_s=$(awk -v s="$single" 'BEGIN { printf "%d", s / 1000 }') concurrency=$concurrency" >&2
echo "warm_launch_ms=$warm verify_mb_per_s=$verify sha256sum_mb_per_s=$baseline limit_mb_per_s=$limit"
