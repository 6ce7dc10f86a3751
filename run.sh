#!/usr/bin/env bash
# Installs what is missing, builds and starts the launcher. Arguments go to the launcher.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" -DVELMORA_TESTS=OFF
exec "$root/build/velmora-launcher" "$@"
