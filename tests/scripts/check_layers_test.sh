#!/usr/bin/env bash
# The layer check on small front-end trees: each case adds one file to a tree that passes and
# expects the check to pass or to name that file's line.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case name | file below web/src | its text | expected: pass, or the "file:line" the check names
cases=(
  "downward import|state/app.ts|import { x } from '../controls/motion';|pass"
  "same room|shell/a.ts|import { x } from './shell';|pass"
  "top file reaches down|main.ts|import { x } from './shell/shell';|pass"
  "package import|state/b.ts|import { html } from 'lit-html';|pass"
  "upward import|state/app.ts|import { x } from '../shell/shell';|state/app.ts:1"
  "other room on the same floor|cosmetics/a.ts|import { x } from '../music/player';|cosmetics/a.ts:1"
  "last line of a long import|home/a.ts|import {\n  a,\n  b,\n} from '../pages/settings';|home/a.ts:4"
  "import for its effect|state/b.ts|// first\nimport '../shell/shell';|state/b.ts:2"
  "loaded when needed|controls/a.ts|const load = () => import(/* later */ '../state/types');|controls/a.ts:1"
  "double quotes|state/b.ts|import { x } from \"../pages/titles\";|state/b.ts:1"
  "top file reaches up|bridge.ts|import type { T } from './state/types';|bridge.ts:1"
  "room without a place|extras/a.ts|export const a = 1;|extras/a.ts"
  "import of a room without a place|pages/a.ts|import { a } from '../extras/a';|pages/a.ts:1"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name file text expected <<<"$entry"
  tree=$work/tree
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/src/util" "$tree/web/src/shell" "$tree/web/src/state" "$tree/web/src/controls"
  cp "$script" "$tree/scripts/"
  echo '#pragma once' >"$tree/src/util/a.h"
  echo "export const shell = 1;" >"$tree/web/src/shell/shell.ts"
  echo "import { motion } from '../controls/motion';" >"$tree/web/src/state/types.ts"
  echo "export const motion = 1;" >"$tree/web/src/controls/motion.ts"
  mkdir -p "$(dirname "$tree/web/src/$file")"
  printf '%b\n' "$text" >"$tree/web/src/$file"
  status=0
  output=$(bash "$tree/scripts/check-layers.sh" 2>&1) || status=$?
  if [[ $expected == pass ]]; then
    if (( status != 0 )); then echo "FAIL $name: the check failed: $output"; failures=$((failures + 1)); fi
  elif (( status == 0 )) || ! grep -q "^web/src/$expected[: ]" <<<"$output"; then
    echo "FAIL $name: expected a failure naming web/src/$expected, got status $status: $output"
    failures=$((failures + 1))
  fi
done

(( failures == 0 )) && echo "check-layers: ${#cases[@]} cases pass"
exit $(( failures > 0 ))
