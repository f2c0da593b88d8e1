#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder above it. The layers, lowest first; each may
# include its own folder and those below it. src/testing, tools/ and tests/ stand above them all.
# Fails too when code above the seam names a backend: only src/platform/win32, src/platform/posix
# and src/testing include a backend folder or test for a system, and platform.h, which declares
# the seam, has no conditional at all but its guard.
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

backend_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/(win32|posix)/'
backend_test='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW)'
while IFS= read -r hit; do
  echo "${hit#"$top"/}: only the backends and src/testing name a backend" >&2
  status=1
done < <(grep -rnE "$backend_include|$backend_test" "$top/src" |
  grep -vE "^$top/src/(platform/win32|platform/posix|testing)/" || true)
seam=$top/src/platform/platform.h
while IFS= read -r hit; do
  echo "src/platform/platform.h:$hit: the seam declares only; a backend's inline code goes in its backend_fast_path.h" >&2
  status=1
done < <(grep -nE '^[[:space:]]*#[[:space:]]*(if|ifdef|elif|else)' "$seam" | grep -v 'MULTILANG_PLATFORM_H' || true)

[ $status -eq 0 ] && echo "include directions: ${layers[*]}; no backend named above the seam"
exit $status
