#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or of another folder of
# the same layer. Order, lowest first: util, platform, net, core, the subsystems, app.
# Subsystems may use subsystems of a lower rank (e.g. instances uses auth and runtime).
# The front end (web/src) has an order of its own, checked the same way on its relative imports:
# the ground (controls, i18n, the bridge, media, audio), state, the feature rooms, pages, the
# shell, and the start-up scripts on top. A room is a folder of web/src or a file at its top.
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
    [[ "$line" =~ ^[0-9]+:#include\ \"([a-z_]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    [[ "$target" == "$folder" ]] && continue
    theirs=${rank[$target]:-}
    [[ -z "$theirs" ]] && continue
    if (( theirs >= own )); then
      echo "$rel:${line%%:*}: $folder may not include $target (${line#*:})"
      status=1
    fi
  done < <(grep -nE '^#include "[a-z_]+/' "$file" || true)
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

declare -A web_rank=(
  [bridge]=0 [controls]=0 [i18n]=0 [media]=0 [audio]=0
  [state]=1
  [arcade]=2 [cosmetics]=2 [music]=2 [news]=2 [servers]=2
  [home]=3
  [community]=4
  [preview]=5
  [pages]=6
  [shell]=7
  [boot]=8 [main]=8
)
web=$root/web/src
# The room a relative import from web/src/<rel> names: the first folder of the path it resolves
# to, or the file's name when that path is a file at the top.
import_room() {
  local rel=$1 spec=$2 part
  local -a path=()
  [[ "$rel" == */* ]] && IFS=/ read -ra path <<<"${rel%/*}"
  IFS=/ read -ra parts <<<"$spec"
  for part in "${parts[@]}"; do
    case $part in
      .|'') ;;
      ..) path=("${path[@]:0:${#path[@]}-1}") ;;
      *) path+=("$part") ;;
    esac
  done
  room=${path[0]:-}
  room=${room%.ts}
}
while IFS= read -r file; do
  rel=${file#"$web/"}
  folder=${rel%%/*}
  folder=${folder%.ts}
  if [[ -z "${web_rank[$folder]:-}" ]]; then
    echo "web/src/$rel: room '$folder' has no place in the front end's order (scripts/check-layers.sh)"
    status=1
  fi
done < <(find "$web" -type f -name '*.ts' ! -name '*.d.ts' | sort)
import_pattern="(from|import)[[:space:]]*\(?[[:space:]]*(/\*[^*]*\*/[[:space:]]*)?['\"]\.{1,2}/[^'\"]*['\"]"
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  number=${rest%%:*}
  spec=${rest#*:}
  spec=${spec%[\'\"]}
  spec=${spec##*[\'\"]}
  rel=${file#"$web/"}
  [[ "$rel" == *.d.ts ]] && continue
  folder=${rel%%/*}
  folder=${folder%.ts}
  own=${web_rank[$folder]:-}
  [[ -z "$own" ]] && continue
  import_room "$rel" "$spec"
  [[ "$room" == "$folder" ]] && continue
  theirs=${web_rank[$room]:-}
  if [[ -z "$theirs" ]] || (( theirs >= own )); then
    echo "web/src/$rel:$number: $folder may not import $room ($spec)"
    status=1
  fi
done < <(grep -rnoE --include='*.ts' "$import_pattern" "$web" | sort || true)
if (( status )); then echo "Layer order broken: see above." >&2; fi
exit $status
