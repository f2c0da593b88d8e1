#!/usr/bin/env bash
# Loads, uses and unloads MultiLang.dll ROUNDS times in one process under Wine, with threads alive
# across each unload, and reports the process's TLS indexes, handles and memory before and after.
# make check runs a shorter form (dll_rounds). Usage: endurance.sh BUILD [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-10000}
top=$(cd "$(dirname "$0")/.." && pwd)
out=$build/win32
trap 'WINEPREFIX="$out/wine-prefix" wineserver -k 2>/dev/null || true' EXIT
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$out" -j "$(nproc)" --target multilang_dll_rounds_test
start=$(date +%s)
MULTILANG_TEST_ROUNDS=$rounds "$out/wine-run" "$out/bin/multilang_dll_rounds_test.exe"
echo "endurance: $rounds rounds in $(( $(date +%s) - start )) s"
