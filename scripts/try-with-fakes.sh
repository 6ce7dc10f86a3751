#!/usr/bin/env bash
# Starts the test launcher against the window test's loopback fakes, to try the whole launcher by
# hand without reaching any outside service:
#
#   scripts/try-with-fakes.sh [data folder]      (a fresh temporary one when not given)
#
# Needs a build with the tests (./test.sh or scripts/build.sh build -DVELMORA_TESTS=ON). The fakes
# stand for Microsoft sign-in (the first sign-in answers a player name that is markup and is
# refused; later ones sign in "Velmora_Tester"), Modrinth (Sodium, Mod Menu with Fabric API, a
# datapack, filler mods), the official Minecraft 1.21.11 files, Fabric and the Velmora packages;
# the game is the tests' small fake game run by this machine's Java. Leave the launcher to stop.
#
# Self-update: the update service publishes the running 1.0.1; with VELMORA_FAKE_UPDATE=1.0.2 it
# offers the next release (the test launcher reporting 1.0.2), with 1.0.3 one whose launcher exits
# at once. An update replaces the files of the launcher's folder, so run a copy: put
# tests/velmora-launcher-test, velmora-update-installer and velmora-launcher-window.so of the build
# into one folder and name its launcher in LAUNCHER.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
launcher=${LAUNCHER:-$build/tests/velmora-launcher-test}
fake=$build/tests/velmora-services-fake
for program in "$launcher" "$fake"; do
  [[ -x $program ]] || { echo "try-with-fakes: $program is missing; build with the tests first" >&2; exit 1; }
done
data=${1:-$(mktemp -d /tmp/velmora-try.XXXXXX)}
mkdir -p "$data"
echo "data folder: $data" >&2

coproc FAKE { exec "$fake" --by-hand; }
trap 'exec {FAKE[1]}>&-; wait' EXIT
read -r line <&"${FAKE[0]}"
field() { node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; process.stdout.write(typeof v === "string" ? v : JSON.stringify(v))' "$line" "$1"; }

export VELMORA_TEST_CONNECT_TO=$(field connect_to) VELMORA_TEST_CA_FILE=$(field ca) VELMORA_TEST_PACKAGES=$(field packages)
export VELMORA_TEST_WEB_PROXY=$(field web_proxy) VELMORA_TEST_WEB_CERT=$(field web_cert)
export LOCALAPPDATA=$data/local-data
bundle=$(field fabric_bundle)

"$launcher" --data-dir "$data" &
app=$!
# The launcher writes this release's Fabric bundle at start; the fakes serve another mod package.
for _ in $(seq 1 300); do
  release=$(find "$data/runtimes" -maxdepth 1 -name 'release-*' -type d 2>/dev/null | head -n 1 || true)
  if [[ -n $release && -f $release/fabric-support.json ]]; then
    printf '%s' "$bundle" > "$release/fabric-support.json.try" && mv "$release/fabric-support.json.try" "$release/fabric-support.json"
    break
  fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
wait "$app"
