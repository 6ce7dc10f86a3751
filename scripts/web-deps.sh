#!/usr/bin/env bash
# Installs the front end's npm packages exactly as web/package-lock.json pins them (npm ci), once
# per change of the lock file. Node 20 and npm must be on the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/web
stamp=$web/node_modules/.velmora-installed-lock
command -v node >/dev/null && command -v npm >/dev/null || {
  echo "web-deps: node and npm are needed to build the front end" >&2
  exit 1
}
if [[ -f $stamp ]] && cmp -s "$stamp" "$web/package-lock.json"; then
  exit 0
fi
echo "Installing the front end's npm packages"
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
cp "$web/package-lock.json" "$stamp"
