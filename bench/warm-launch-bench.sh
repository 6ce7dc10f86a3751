#!/usr/bin/env bash
# Warm launch benchmark, run by hand (not by CI).
#
#   bench/warm-launch-bench.sh
#
# A fully installed "native" instance with files sized like the real ones (56 MB client.jar,
# about 300 MB of packages, 3,000 asset objects): the time from launch_instance to the "running"
# stage, split by stage (on stderr), the launcher's verification speed over the installed files
# (from the first "downloading" report to the end of "verifying"), and, over the same files,
# sha256sum run in parallel (one process per CPU) as the baseline. The last line is exactly:
#   warm_launch_ms=N verify_mb_per_s=M sha256sum_mb_per_s=B
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-warm-launch-bench-build}
work=$(mktemp -d /tmp/velmora-warm-launch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "warm-launch-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ java xargs sha256sum nproc pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velmora_core velmora_window velmora_test_support velmora_instance_guard test_java >/dev/null
bench="$build/warm_launch_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/warm_launch_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_window.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 ayatana-appindicator3-0.1 icu-uc icu-i18n libzip) \
  -lgtest -lcurl -lssl -lcrypto -lpthread

java=$(readlink -f "$(command -v java)")
line=$("$bench" "$work" "$java" "$build/java/loader-instance-guard.jar" \
  "$build/tests/java/net/minecraft/client/main/Main.class")
echo "$line" >&2
bytes=$(sed 's/.*verified_bytes=\([0-9]*\).*/\1/' <<<"$line")

sync
start=$(date +%s.%N)
xargs -a "$work/files.txt" -d '\n' -P "$(nproc)" -n 64 sha256sum >/dev/null
end=$(date +%s.%N)
baseline=$(awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%d", b / 1e6 / (e - s) }')

warm=$(sed 's/.*warm_launch_ms=\([0-9]*\).*/\1/' <<<"$line")
verify=$(sed 's/.*verify_mb_per_s=\([0-9]*\).*/\1/' <<<"$line")
echo "warm_launch_ms=$warm verify_mb_per_s=$verify sha256sum_mb_per_s=$baseline"
