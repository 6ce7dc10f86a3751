#!/usr/bin/env bash
# Import reading benchmark, run by hand (not by CI).
#
#   bench/import-read-bench.sh
#
# Generates under a temporary home a CurseForge pack (1,000 file references; 300 Fabric jars and
# 4,000 configuration files in its overrides, about 400 MB) and its installed CurseForge instance
# (1,000 jars, about 600 MB). Then, in the same run and with the files in the page cache, it times
#   the launcher: inspect_import of the pack, then both copy steps (the pack's overrides and the
#     referenced installed jars, each jar's metadata checked and each reference's SHA-1 compared)
#     into an empty folder, against
#   the baseline: unzip -q of the pack, cp of the installed jars and sha1sum of them.
# Each side runs three times alternately; the best time of each counts. The last line is exactly:
#   import_read_ratio=X      (launcher time / baseline time)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/velmora-import-bench-build}
work=$(mktemp -d /tmp/velmora-import-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() { echo "import-read-bench: $*" >&2; exit 1; }
for tool in cmake ninja g++ unzip cp sha1sum pkg-config; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

echo "building in $build" >&2
# An existing optimised build with the tests (BUILD_DIR) is used as it is configured.
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
cmake --build "$build" --target velmora_core velmora_test_support >/dev/null
bench="$build/import_read_bench"
g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" $(pkg-config --cflags cpp-httplib tomlplusplus libzip) \
  "$root/bench/import_read_bench.cpp" -o "$bench" \
  "$build/tests/libvelmora_test_support.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs cpp-httplib tomlplusplus libzip) -licuuc -licui18n -lbrotlidec -lcurl -lssl -lcrypto -lpthread -ldl

home="$work/home"
pack="$work/Bench Pack.zip"
echo "generating the pack and the installed instance" >&2
"$bench" generate "$home" "$pack"
jars="$home/curseforge/minecraft/Instances/Bench Pack/mods"
echo "pack $(du -sm "$pack" | cut -f1) MB, installed jars $(du -sm "$jars" | cut -f1) MB" >&2
cat "$pack" "$jars"/* >/dev/null  # both sides start with the files in the page cache

now() { date +%s.%N; }
best_launcher=""
best_baseline=""
for round in 1 2 3; do
  rm -rf "$work/dest" "$work/base"
  start=$(now)
  "$bench" run "$home" "$pack" "$work/dest" >"$work/run.txt"
  t=$(echo "$(now) - $start" | bc -l)
  echo "launcher round $round: ${t}s ($(tr '\n' ' ' <"$work/run.txt"))" >&2
  [[ -z $best_launcher ]] || (( $(echo "$t < $best_launcher" | bc -l) )) && best_launcher=$t
  rm -rf "$work/dest"

  start=$(now)
  mkdir -p "$work/base/mods"
  unzip -q "$pack" -d "$work/base"
  cp "$jars"/* "$work/base/mods/"
  sha1sum "$jars"/* >/dev/null
  t=$(echo "$(now) - $start" | bc -l)
  echo "baseline round $round: ${t}s" >&2
  [[ -z $best_baseline ]] || (( $(echo "$t < $best_baseline" | bc -l) )) && best_baseline=$t
  rm -rf "$work/base"
done
printf 'launcher %.3fs, baseline %.3fs\n' "$best_launcher" "$best_baseline"
printf 'import_read_ratio=%.2f\n' "$(echo "$best_launcher / $best_baseline" | bc -l)"
