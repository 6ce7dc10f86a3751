#!/usr/bin/env bash
# Import and export benchmark, run by hand (not by CI).
#
#   bench/import-export-bench.sh            (BUILD_DIR=<dir> reuses a configured build)
#
# Imports a generated .mrpack (200 downloads, 300 MB, from the loopback Modrinth CDN, and 2,000
# configuration files in its overrides) into a new Fabric instance, then exports that instance
# with 100 MB of resource packs the fake does not know. In the same run the baselines: curl
# fetching the 200 files one after another plus unzip -q of the pack, and zip -q -6 of the files
# the export carries. The last line is exactly:
#   import_ratio=X export_ratio=Y
# where X is the import time over the curl and unzip time and Y the export time over the zip time.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-import-export-bench-build}
work=$(mktemp -d /tmp/velmora-import-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "import-export-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ curl unzip zip pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
bench="$build/import_export_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib tomlplusplus libzip) \
  "$root/bench/import_export_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib tomlplusplus libzip zlib libcurl openssl libbrotlienc libbrotlidec icu-uc icu-i18n) -lpthread -ldl

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
line=$("$bench" "$work")
value() { sed "s/.*$1=\([^ ]*\).*/\1/" <<<"$line"; }
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
awk -v a="$(value import_seconds)" -v b="$(value fetch_unzip_seconds)" -v c="$(value export_seconds)" -v d="$(value zip_seconds)" \
  'BEGIN { printf "import_ratio=%.3f export_ratio=%.3f\n", a / b, c / d }'
