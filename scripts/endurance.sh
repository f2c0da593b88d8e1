#!/usr/bin/env bash
# Loads, uses and unloads MultiLang.dll ROUNDS times in one process under Wine, with threads alive
# across each unload, and reports the process's TLS indexes, handles and memory before and after.
# make check runs a shorter form (dll_rounds). Usage: endurance.sh BUILD [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-10000}
top=$(cd "$(dirname "$0")/.." && pwd)
out=$build/win32
out=$(mkdir -p "$out" && cd "$out" && pwd)
# Where the kernel runs no 32-bit program, Wine runs under the emulator (scripts/i686.sh).
run32=("$top/scripts/i686.sh" run)
trap '"${run32[@]}" env WINEPREFIX="$out/wine-prefix" wineserver -k >/dev/null 2>&1 || true' EXIT
cmake -S "$top" --preset win32 -B "$out" >/dev/null
cmake --build "$out" -j "$(nproc)" --target multilang_dll_rounds_test
start=$(date +%s)
MULTILANG_TEST_ROUNDS=$rounds "${run32[@]}" "$out/wine-run" "$out/bin/multilang_dll_rounds_test.exe"
echo "endurance: $rounds rounds in $(( $(date +%s) - start )) s"
