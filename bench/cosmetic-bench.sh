#!/usr/bin/env bash
# Cosmetic preview benchmark, run by hand (not by CI).
#
#   bench/cosmetic-bench.sh [rounds]
#
# Generates an animated cape of 180 frames of 512 x 256 (about 24 MiB unpacked), serves it and its
# catalogue record from a loopback HTTPS fake standing for the Velmora service, and times one cold
# cosmetic_preview through the command dispatch (a fresh process each round, so the preview cache
# is empty) against a floor built here (bench/cosmetic_floor.cpp) that does only the byte work on
# the same file: SHA-256 of the file, AES-256-GCM and inflate of every entry, base64 of the
# pictures. Rounds alternate the two; the ratio is the median preview time over the median floor
# time. Prints the machine's load first and, as its last line, cosmetic_preview_ratio=X.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-cosmetic-bench-build}
rounds=${1:-5}
work=$(mktemp -d /tmp/velmora-cosmetic-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "cosmetic-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
# A build folder configured already (BUILD_DIR=build, say) is used as it is.
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")" >&2
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
libs="$(pkg-config --libs cpp-httplib icu-uc icu-i18n libzip libpng libbrotlidec tomlplusplus zlib) -lcurl -lssl -lcrypto -lpthread -ldl"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib) \
  "$root/bench/cosmetic_bench.cpp" -o "$build/cosmetic_bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" $libs
g++ -std=c++20 -O2 "$root/bench/cosmetic_floor.cpp" -o "$build/cosmetic_floor" -lssl -lcrypto -lz

"$build/cosmetic_bench" generate "$work"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2

previews=()
floors=()
for round in $(seq "$rounds"); do
  rm -rf "$work/data"
  p=$("$build/cosmetic_bench" preview "$work" | sed -n 's/^preview_seconds=//p')
  f=$("$build/cosmetic_floor" "$work" | sed -n 's/^floor_seconds=//p')
  echo "round $round: preview ${p}s floor ${f}s" >&2
  previews+=("$p")
  floors+=("$f")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
p=$(median "${previews[@]}")
f=$(median "${floors[@]}")
echo "median preview ${p}s, median floor ${f}s; load now: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
echo "cosmetic_preview_ratio=$(awk -v a="$p" -v b="$f" 'BEGIN { printf "%.3f", a / b }')"
