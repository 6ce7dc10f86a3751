#!/usr/bin/env bash
# Content install benchmark, run by hand (not by CI).
#
#   bench/content-bench.sh            (BUILD_DIR=<dir> reuses a configured build)
#
# Installs a generated modpack of 200 member files, 300 MB in all, from a loopback Modrinth API and
# CDN into a fresh Fabric instance with concurrentDownloads = N (the default setting, 5, unless N is
# given in the environment), and fetches the same files in the same run with
# curl --parallel --parallel-max N from the same server. The last line is exactly:
#   content_install_ratio=X
# where X is the install time over the curl time.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-content-bench-build}
n=${N:-5}
work=$(mktemp -d /tmp/velmora-content-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "content-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ curl pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
fi
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
bench="$build/content_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/content_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib libcurl openssl libzip libbrotlienc libbrotlidec icu-uc icu-i18n) -lpthread -ldl

line=$("$bench" "$work" "$n")
install=$(sed 's/.*install_seconds=\([^ ]*\).*/\1/' <<<"$line")
curl_time=$(sed 's/.*curl_seconds=\([^ ]*\).*/\1/' <<<"$line")
echo "content_install_ratio=$(awk -v a="$install" -v b="$curl_time" 'BEGIN { printf "%.3f", a / b }')"
