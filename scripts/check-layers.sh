#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or of another folder of
# the same layer. Order, lowest first: util, platform, net, core, the subsystems, app.
# Subsystems may use subsystems of a lower rank (e.g. instances uses auth and runtime).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A rank=(
  [util]=0 [platform]=1 [net]=2 [core]=3
  [auth]=4 [runtime]=4
  [instances]=5 [community]=5 [services]=5
  [modrinth]=6 [content]=7 [imports]=8
  [app]=9
)
status=0
while IFS= read -r file; do
  rel=${file#"$root/src/"}
  folder=${rel%%/*}
  own=${rank[$folder]:-}
  if [[ -z "$own" ]]; then
    echo "$rel: folder '$folder' has no place in the layer order (scripts/check-layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r line; do
    target=$(sed -E 's/^[0-9]+:#include "([a-z_]+)\/.*/\1/' <<<"$line")
    [[ "$target" == "$folder" ]] && continue
    theirs=${rank[$target]:-}
    [[ -z "$theirs" ]] && continue
    if (( theirs >= own )); then
      echo "$rel:${line%%:*}: $folder may not include $target (${line#*:})"
      status=1
    fi
  done < <(grep -nE '^#include "[a-z_]+/' "$file" || true)
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if (( status )); then echo "Layer order broken: see above." >&2; fi
exit $status
