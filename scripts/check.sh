#!/usr/bin/env bash
# Builds each backend and runs its tests: native, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
# Usage: check.sh BUILD_DIR JOBS [native|asan|win32]...
set -euo pipefail
build=${1:-build}
jobs=${2:-2}
shift 2 || true
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(native asan tsan win32)
top=$(cd "$(dirname "$0")/.." && pwd)

# run_stage NAME [CTEST_EXCLUDE] -- CMAKE_ARGS...
run_stage() {
  local name=$1 exclude=$2
  shift 3
  echo "== $name: configure and build"
  cmake -S "$top" -B "$build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$build/$name" -j "$jobs"
  echo "== $name: test"
  (cd "$build/$name" && ctest --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"})
}

for stage in "${stages[@]}"; do
  case $stage in
    native) run_stage native "" -- ;;
    asan)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
      run_stage asan "" -- -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
      ;;
    tsan)
      # The Wine-backed comparisons add nothing under ThreadSanitizer.
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
      run_stage tsan "differential|reference" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
      ;;
    win32)
      trap 'WINEPREFIX="$build/win32/wine-prefix" wineserver -k 2>/dev/null || true' EXIT
      run_stage win32 "" -- -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake"
      ;;
    *) echo "check.sh: unknown stage $stage" >&2; exit 2 ;;
  esac
done
echo "== all stages passed: ${stages[*]}"
