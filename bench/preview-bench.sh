#!/usr/bin/env bash
# Player preview benchmark, run by hand (not by CI).
#
#   bench/preview-bench.sh [path/to/velmora-launcher-test]
#   BUILD_DIR=<a build with tests> bench/preview-bench.sh   (default build/; the launcher is
#   <build>/tests/velmora-launcher-test, beside the services fake it starts)
#
# Under a virtual X server: the Locker's 3D preview in the test launcher (services fake, signed
# in through it, a 64 × 64 skin and the account's Minecraft cape, motion on, the pointer moving for
# 10 s), then the pinned skinview3d viewer of the same size, skin and cape on a bare page in a
# plain requestAnimationFrame loop on the same WebKitGTK and display. Each frame's work is timed by
# the page. Screenshots and driver logs go to build/preview-bench. The last line is exactly:
#   preview_frame_ratio=X   (p95 of the Locker's frame work over the bare viewer's; target X <= 1.25)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${1:-${BUILD_DIR:-$root/build}/tests/velmora-launcher-test}
[[ -x $launcher ]] || { echo "preview-bench: no test launcher at $launcher (build with -DVELMORA_TESTS=ON)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x900x24" node "$root/bench/preview-bench.mjs" "$launcher" "$root/build/preview-bench"
