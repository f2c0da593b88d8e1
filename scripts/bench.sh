#!/usr/bin/env bash
# Installs the peers the benchmarks compare with (Debian packages), builds the Linux library and
# the benchmark program in Release (-O2) and runs it: ns/op, the ratios to the ideal lookup and to
# the best peer, throughput at 1, 4 and 16 threads, and the instructions per call of the lookups
# and the formatter (valgrind's callgrind). Each figure is the median of 5 repetitions run
# in random order, so that a drift of the machine's speed does not land on one benchmark. Extra
# arguments go to Google Benchmark (--benchmark_filter=format, --benchmark_repetitions=9, ...).
# The raw figures are kept as JSON in BUILD_DIR/bench/results.json. Then the scaling, catalog and
# cold-start sections, and the Windows section: the x64 MultiLang.dll cross-built the same way and
# run under 64-bit Wine, as ratios within its one run; the benchmark arguments do not apply to it.
# Usage: bench.sh [BUILD_DIR] [benchmark arguments...]
set -euo pipefail
build=${1:-build}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in gettext libicu-dev icu-devtools libfmt-dev libbenchmark-dev valgrind; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing packages (${need[*]}); run as root or install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

dir="$build/bench"
cmake -S "$top" --preset bench -B "$dir" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target multilang_bench multilang_scaling_bench
# Instructions per call, counted by callgrind: the program repeats each counted call with
# collection on and dumps each count under the call's name. MULTILANG_BENCH_COUNTS=0 leaves it out.
counts=()
if [ "${MULTILANG_BENCH_COUNTS:-1}" != 0 ] && command -v valgrind >/dev/null; then
  rm -rf "$dir/callgrind" && mkdir -p "$dir/callgrind"
  if valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/callgrind/out" \
      "$dir/bin/multilang_bench" --count_instructions 2>"$dir/callgrind/log"; then
    awk '/^desc: Trigger: Client Request: /{name=$NF} /^totals:/{if (name) print name, $2; name=""}' \
      "$dir"/callgrind/out.* >"$dir/instructions.txt"
    counts=(--instruction_counts="$dir/instructions.txt")
  else
    echo "bench: callgrind failed (see $dir/callgrind/log); no instruction counts" >&2
  fi
fi
"$dir/bin/multilang_bench" "${counts[@]}" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_out="$dir/results.json" --benchmark_out_format=json "$@"

# Scaling: large modules, large server tables, many components, many threads; the raw figures
# in BUILD_DIR/bench/scaling.json. MULTILANG_BENCH_SCALING=0 leaves it out.
if [ "${MULTILANG_BENCH_SCALING:-1}" != 0 ]; then
  "$dir/bin/multilang_scaling_bench" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
    --benchmark_out="$dir/scaling.json" --benchmark_out_format=json "$@"
fi

# Catalogs: mlang on a 65,535-string .po against gettext's msgfmt on the same file.
# MULTILANG_BENCH_CATALOGS=0 leaves it out.
if [ "${MULTILANG_BENCH_CATALOGS:-1}" != 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target mlang
  "$top/bench/catalog_bench.sh" "$(cd "$dir" && pwd)/bin/mlang" "$dir/catalogs"
fi

# The cold start: a host's first string as whole processes, ours against gettext's and ICU's, at
# 500 and 65,535 strings. MULTILANG_BENCH_COLD=0 leaves it out.
if [ "${MULTILANG_BENCH_COLD:-1}" != 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target multilang_cold_start
  "$top/bench/cold_bench.sh" "$dir/bin" "$dir/cold"
fi

# The Windows section, under Wine in the build folder's own prefix: the x64 DLL under 64-bit Wine,
# which runs natively on every x86-64 machine (the i686 one may run only under an emulator, whose
# times would be the emulator's). Figures in BUILD_DIR/bench-win64/results.txt.
# MULTILANG_BENCH_WINDOWS=0 leaves it out; =win32 measures the i686 DLL instead.
windows=${MULTILANG_BENCH_WINDOWS:-win64}
if [ "$windows" != 0 ]; then
  case $windows in
    win64) run=() ;;
    win32) run=("$top/scripts/i686.sh" run) ;;
    *) echo "bench: MULTILANG_BENCH_WINDOWS is win64, win32 or 0" >&2; exit 2 ;;
  esac
  win="$build/bench-$windows"
  mkdir -p "$win"
  win=$(cd "$win" && pwd)
  trap '"${run[@]}" env WINEPREFIX="$win/wine-prefix" wineserver -k >/dev/null 2>&1 || true' EXIT
  cmake -S "$top" --preset "bench-$windows" -B "$win" >/dev/null
  cmake --build "$win" -j "$(nproc)" --target multilang_windows_bench
  "${run[@]}" "$win/wine-run" "$win/bin/multilang_windows_bench.exe" | tee "$win/results.txt"
fi
