#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder above it. The layers, lowest first; each may
# include its own folder and those below it. src/testing, tools/ and tests/ stand above them all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
layers=(base formats platform threads trace boundary language resource strings server entry testing)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
for folder in "${layers[@]}"; do
  own=$(rank "$folder")
  while IFS=: read -r file line included; do
    target=${included#*\"}
    target=${target%%/*}
    to=$(rank "$target")
    if [ "$to" -gt "$own" ]; then
      echo "${file#"$top"/}:$line: $folder must not include $target" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$top/src/$folder" || true)
done
[ $status -eq 0 ] && echo "include directions: ${layers[*]}"
exit $status
