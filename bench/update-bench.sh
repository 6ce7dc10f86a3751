#!/usr/bin/env bash
# Update benchmark, run by hand (not by CI).
#
#   bench/update-bench.sh
#
# Generates an update of 200 files (about 300 MB) behind a loopback HTTPS server standing for the
# Velmora service (each connection kept for 1,000 requests), then with N = concurrentDownloads (5 unless CONCURRENT_DOWNLOADS says otherwise)
# measures
#   (a) the update check and download against curl --parallel --parallel-max N fetching the same
#       files in the same run, and
#   (b) the installation's re-verification of every staged file against openssl dgst -sha256 of
#       the same files.
# Each ratio is launcher time / baseline time. Prints update_verify_ratio=Y, and as its last line
# update_download_ratio=X.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-update-bench-build}
work=$(mktemp -d /tmp/velmora-update-bench.XXXXXX)
n=${CONCURRENT_DOWNLOADS:-5}
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
die() { echo "update-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ curl openssl pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
bench="$build/update_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/update_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib) $(pkg-config --libs icu-uc icu-i18n libzip libbrotlidec) -lcurl -lssl -lcrypto -lpthread -ldl

mkdir -p "$work/files" "$work/curl"
"$bench" generate "$work/files" "$work/manifest.json"
"$bench" serve "$work/files" "$work/manifest.json" "$work/port" "$work/ca.pem" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")
host=api.velmora.eu

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

line=$("$bench" run "$work/launcher" "$port" "$work/ca.pem" "$n")
echo "N=$n launcher: $line" >&2
download=$(sed 's/.*download_seconds=\([^ ]*\).*/\1/' <<<"$line")
verify=$(sed 's/.*verify_seconds=\([^ ]*\).*/\1/' <<<"$line")
stage=$(sed 's/.*stage=\(.*\)$/\1/' <<<"$line")

for f in "$work/files"/*; do
  name=$(basename "$f")
  printf 'url = "https://%s/files/%s"\noutput = "%s"\n' "$host" "$name" "$name"
done >"$work/curl.cfg"
start=$(now)
(cd "$work/curl" && curl --silent --no-progress-meter --fail --parallel --parallel-max "$n" --cacert "$work/ca.pem" \
  --connect-to "$host:443:127.0.0.1:$port" -K "$work/curl.cfg" 2>/dev/null)
curl_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
echo "N=$n curl --parallel: ${curl_time}s" >&2

start=$(now)
find "$stage" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null
dgst_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
echo "openssl dgst -sha256: ${dgst_time}s" >&2

echo "update_verify_ratio=$(ratio "$verify" "$dgst_time")"
echo "update_download_ratio=$(ratio "$download" "$curl_time")"
