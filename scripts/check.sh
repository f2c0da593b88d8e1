#!/usr/bin/env bash
# Builds each backend and runs its tests: native, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit and 64-bit Windows builds under Wine. Each stage is
# configured by the preset of its name in CMakePresets.json.
# Usage: check.sh BUILD_DIR JOBS [native|asan|tsan|win32|win64|consumer]...
set -euo pipefail
build=${1:-build}
jobs=${2:-2}
shift 2 || true
stages=("$@")
all_stages=no
[ ${#stages[@]} -gt 0 ] || { stages=(native asan tsan win32 win64 consumer); all_stages=yes; }
top=$(cd "$(dirname "$0")/.." && pwd)

# The command prefix that runs the i686 build's programs; the one the running stage's tests take,
# and their ctest options.
i686_runner=()
test_runner=()
ctest_options=()

# run_stage NAME [CTEST_EXCLUDE] -- [CMAKE_ARGS...]: configures with the preset NAME of
# CMakePresets.json into BUILD_DIR/NAME.
run_stage() {
  local name=$1 exclude=$2
  shift 3
  echo "== $name: configure and build"
  cmake -S "$top" --preset "$name" -B "$build/$name" "$@" >/dev/null
  cmake --build "$build/$name" -j "$jobs"
  [ ! -x "$build/$name/wine-run" ] || start_wine "$build/$name"
  echo "== $name: test"
  (cd "$build/$name" &&
    "${test_runner[@]}" ctest --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"} "${ctest_options[@]}")
}

# Wine's server and services started once, before the tests, with their streams on /dev/null: the
# services a test's Wine started would keep that test's output pipe open, and ctest would wait on
# it for ever. The first run makes the prefix; the server it leaves is replaced by one that stays.
start_wine() {
  local dir
  dir=$(cd "$1" && pwd)
  "${test_runner[@]}" sh -c '
    "$0" cmd /c exit
    WINEPREFIX="$1" wineserver -k
    WINEPREFIX="$1" wineserver -w
    WINEPREFIX="$1" wineserver -p && exec "$0" cmd /c exit' "$dir/wine-run" "$dir/wine-prefix" \
    </dev/null >/dev/null 2>&1
}

# Ends the servers of both Windows builds' prefixes (the server wants absolute paths).
stop_wine() {
  local arch dir
  for arch in win32 win64; do
    [ -d "$build/$arch/wine-prefix" ] || continue
    dir=$(cd "$build/$arch" && pwd)
    "${i686_runner[@]}" env WINEPREFIX="$dir/wine-prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  done
}

# How this machine runs 32-bit programs decides the i686 stage's runner. Under an emulator the
# stages `make check` runs take only the tests whose verdict depends on 32 bits; `make win32`
# names its stage and runs them all.
use_i686_runner() {
  local way
  if ! way=$("$top/scripts/i686.sh" mode); then
    echo "check.sh: the i686 Windows build cannot be tested here: ${way#none: }" >&2
    exit 1
  fi
  echo "== i686 programs run $way"
  i686_runner=()
  [ "$way" = native ] || i686_runner=("$top/scripts/i686.sh" run)
  test_runner=("${i686_runner[@]}")
  ctest_options=()
  # Under qemu a test's Wine process was once seen to stop mid-run and never exit (its main
  # thread gone, its other threads asleep on the server); a timed-out test runs once more.
  [ "$way" != emulated ] || ctest_options=(--repeat after-timeout:2)
  if [ "$way" = emulated ] && [ "$all_stages" = yes ]; then
    ctest_options+=(-L pointer_width)
    echo "== win32: under emulation only the tests labelled pointer_width (make win32 runs all)"
  fi
}

# parallel_host_tests PROGRAM MODULES [RUNNER...]: the README's greet_test twice at once, each
# process with a registry store of its own and another default language.
parallel_host_tests() {
  local program=$1 modules=$2 first second failed=0
  shift 2
  "$@" "$program" "$modules" de-DE Hallo &
  first=$!
  "$@" "$program" "$modules" en-US Hello &
  second=$!
  wait "$first" || failed=1
  wait "$second" || failed=1
  [ "$failed" = 0 ] || { echo "check.sh: the README's host test failed" >&2; exit 1; }
}

# Installs each backend built above into build/consumer and builds tests/consumer against the
# installed package, as another project would: CMake's find_package, and pkg-config on Linux;
# on Windows also a host built as Microsoft's compiler builds it, against MultiLang.lib.
consumer_stage() {
  if [ ! -d "$build/native" ] && [ ! -d "$build/win32" ] && [ ! -d "$build/win64" ]; then
    echo "check.sh: consumer needs the native, win32 or win64 stage built in $build" >&2
    exit 1
  fi
  local out
  out="$(cd "$build" && pwd)/consumer"
  rm -rf "$out"
  mkdir -p "$out"
  if [ -d "$build/native" ]; then
    echo "== consumer: native"
    local prefix="$out/prefix-native"
    cmake --install "$build/native" --prefix "$prefix" >/dev/null
    cmake -S "$top/tests/consumer" -B "$out/native" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$out/native" -j "$jobs" >/dev/null
    "$out/native/consumer" "$out/native/modules/greet"
    parallel_host_tests "$out/native/greet_test" "$out/native/modules"
    # multilang_check stops a build whose translation reads an argument another way.
    cmake -S "$top/tests/consumer" -B "$out/native-bad" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCONSUMER_BAD_TRANSLATION=ON >/dev/null
    if cmake --build "$out/native-bad" >"$out/native-bad.log" 2>&1 ||
       ! grep -q "fr-FR: string 2 has" "$out/native-bad.log"; then
      cat "$out/native-bad.log" >&2
      echo "check.sh: multilang_check let a bad translation through" >&2
      exit 1
    fi
    "$prefix/bin/mlang" --help >/dev/null
    command -v pkg-config >/dev/null || { echo "check.sh: pkg-config is missing" >&2; exit 1; }
    local pc
    pc=$(dirname "$(find "$prefix" -name multilang.pc | head -n 1)")
    local flags libdir
    flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs multilang)
    libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir multilang)
    # shellcheck disable=SC2086  # the flags are words
    g++ -std=c++17 "$top/tests/consumer/host.cpp" $flags -o "$out/native/consumer-pkg-config"
    LD_LIBRARY_PATH="$libdir" "$out/native/consumer-pkg-config"
    [ -e "$libdir/libmultilang.so.1" ] || { echo "check.sh: no soname link in $libdir" >&2; exit 1; }
  fi
  # Both Windows packages installed first, one prefix an architecture: each consumer names both,
  # the other one first, and its find_package must pass that one over.
  local arch
  for arch in win32 win64; do
    [ ! -d "$build/$arch" ] || cmake --install "$build/$arch" --prefix "$out/prefix-$arch" >/dev/null
  done
  for arch in win32 win64; do
    if [ -d "$build/$arch" ]; then windows_consumer "$arch" "$out"; fi
  done
}

# windows_consumer win32|win64 OUT: the consumer of consumer_stage against the installed
# Windows package of that build, as a MinGW host and as a host in Microsoft's ABI.
windows_consumer() {
  local arch=$1 out=$2 toolchain other
  case $arch in
    win32) toolchain=mingw-i686.cmake other=win64 ;;
    win64) toolchain=mingw-x86_64.cmake other=win32 ;;
  esac
  echo "== consumer: $arch"
  test_runner=()
  [ "$arch" != win32 ] || test_runner=("${i686_runner[@]}")
  start_wine "$build/$arch"
  local prefix="$out/prefix-$arch" prefixes="$out/prefix-$arch"
  [ ! -d "$out/prefix-$other" ] || prefixes="$out/prefix-$other;$prefix"
  # The README's recipe; the resource modules are built by the native mlang when there is one.
  local native_mlang=() component=()
  if [ -x "$out/prefix-native/bin/mlang" ]; then
    native_mlang=(-DMULTILANG_MLANG="$out/prefix-native/bin/mlang")
    component=("Z:$out/$arch/modules/greet")
  fi
  cmake -S "$top/tests/consumer" -B "$out/$arch" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$toolchain" \
    "-DCMAKE_PREFIX_PATH=$prefixes" "${native_mlang[@]}" >/dev/null
  cmake --build "$out/$arch" -j "$jobs" >/dev/null
  "${test_runner[@]}" "$build/$arch/wine-run" "$out/$arch/consumer.exe" "${component[@]}"
  if [ ${#component[@]} -gt 0 ]; then
    parallel_host_tests "$out/$arch/greet_test.exe" "Z:$out/$arch/modules" "${test_runner[@]}" \
      "$build/$arch/wine-run"
  fi
  "${test_runner[@]}" "$build/$arch/wine-run" "$prefix/bin/mlang.exe" --help >/dev/null
  # The host that names every member, on the installed header and MultiLang.lib. (tests/consumer
  # also takes MultiLangFormat.h, which needs a C++ library that Microsoft's ABI has none of here.)
  echo "== consumer: $arch, a host in Microsoft's ABI"
  "$build/$arch/msvc-host" "$out/$arch/msvc/names.exe" "$prefix/lib/MultiLang.lib" \
    -I"$prefix/include" -fno-rtti "$top/tests/msvc/names_host.cpp"
  cp "$prefix/bin/MultiLang.dll" "$out/$arch/msvc/"
  "${test_runner[@]}" "$build/$arch/wine-run" "$out/$arch/msvc/names.exe"
  test_runner=()
}

# Each folder of src/ includes only the layers below it.
"$top/scripts/check_includes.sh"

for stage in "${stages[@]}"; do
  case $stage in
    native) run_stage native "" -- ;;
    asan)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
      # mlang's .po commands run in the build too (the sample's modules).
      export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
      run_stage asan "" --
      ;;
    tsan)
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
      run_stage tsan "" --
      ;;
    win32)
      use_i686_runner
      trap stop_wine EXIT
      run_stage win32 "" --
      test_runner=()
      ctest_options=()
      ;;
    win64)
      trap stop_wine EXIT
      run_stage win64 "" --
      ;;
    consumer)
      [ ! -d "$build/win32" ] || use_i686_runner
      trap stop_wine EXIT
      consumer_stage
      test_runner=()
      ;;
    *) echo "check.sh: unknown stage $stage" >&2; exit 2 ;;
  esac
done
echo "== all stages passed: ${stages[*]}"
