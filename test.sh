#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once as built, once under ASan + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
"$root/scripts/check-layers.sh"
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build" -DVELMORA_TESTS=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs")
if [[ "${VELMORA_SKIP_SANITIZERS:-0}" != 1 ]]; then
  "$root/scripts/build.sh" "$root/build/sanitize" -DVELMORA_TESTS=ON -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt
  (cd "$root/build/sanitize" && ctest --output-on-failure -j "$jobs")
fi
