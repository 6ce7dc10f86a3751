#!/usr/bin/env bash
# Download benchmark, run by hand (not by CI).
#
#   bench/download-bench.sh
#
# Generates 4,000 files of 1 KB to 1 MB (about 400 MB) behind a loopback HTTPS server standing for
# the official resources host (each connection kept for 1,000 requests, as a CDN keeps them), then
# at N = 5 and 16 measures
#   (a) a cold batch of prepare_runtime_files against curl --parallel --parallel-max N fetching the
#       same URLs, and
#   (b) the warm re-verification of the same files (a second batch: no request, one hash pass per
#       file) against xargs -P N sha1sum.
# Each ratio is launcher time / baseline time, the worse of the two N. The launcher's peak RSS is
# printed with every batch (no file is held in memory whole). Then (c) repeats (a) on a busy
# machine: as many busy loops as cores, started before the launcher's batch and ended after
# curl's, run beside both sides. The last two lines are exactly:
#   busy_download_ratio=Z
#   download_ratio=X verify_ratio=Y
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-download-bench-build}
work=$(mktemp -d /tmp/velmora-download-bench.XXXXXX)
server_pid=""
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
cleanup() {
  stop_busy
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
die() { echo "download-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ curl xargs sha1sum pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
bench="$build/download_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/download_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib) -lcurl -lssl -lcrypto -lpthread

"$bench" generate "$work/files" "$work/list"
"$bench" serve "$work/files" "$work/port" "$work/ca.pem" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")
host=resources.download.minecraft.net

# curl's own config: one url/output pair per file.
while read -r name _ _; do
  printf 'url = "https://%s/o/%s"\noutput = "%s"\n' "$host" "$name" "$name"
done <"$work/list" >"$work/curl.cfg"

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

# Cold batch of the launcher, then curl --parallel, at N; sets `cold` and `curl_time`.
cold_pair() {
  local n=$1 label=$2 line start
  rm -rf "$work/launcher" "$work/curl" && mkdir -p "$work/curl"
  line=$("$bench" fetch "$work/launcher" "$work/list" "$port" "$work/ca.pem" "$n")
  cold=$(sed 's/.*seconds=\([^ ]*\).*/\1/' <<<"$line")
  echo "N=$n${label} launcher cold: $line" >&2

  start=$(now)
  (cd "$work/curl" && curl --silent --no-progress-meter --fail --parallel --parallel-max "$n" --cacert "$work/ca.pem" \
    --connect-to "$host:443:127.0.0.1:$port" -K "$work/curl.cfg" 2>/dev/null)
  curl_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  echo "N=$n${label} curl --parallel: ${curl_time}s" >&2
}

download_ratio=0
verify_ratio=0
for n in 5 16; do
  cold_pair "$n" ""

  line=$("$bench" fetch "$work/launcher" "$work/list" "$port" "$work/ca.pem" "$n")
  warm=$(sed 's/.*seconds=\([^ ]*\).*/\1/' <<<"$line")
  echo "N=$n launcher warm: $line" >&2

  start=$(now)
  find "$work/launcher" -type f -print0 | xargs -0 -P "$n" -n 64 sha1sum >/dev/null
  sum_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  echo "N=$n xargs sha1sum: ${sum_time}s" >&2

  download_ratio=$(max "$download_ratio" "$(ratio "$cold" "$curl_time")")
  verify_ratio=$(max "$verify_ratio" "$(ratio "$warm" "$sum_time")")
done

busy_download_ratio=0
cores=$(nproc)
for n in 5 16; do
  for _ in $(seq "$cores"); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  cold_pair "$n" " ($cores busy loops)"
  stop_busy
  busy_download_ratio=$(max "$busy_download_ratio" "$(ratio "$cold" "$curl_time")")
done
echo "busy_download_ratio=$busy_download_ratio"
echo "download_ratio=$download_ratio verify_ratio=$verify_ratio"
