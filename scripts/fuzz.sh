#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a set time on its corpus and dictionary. New
# inputs go to BUILD/fuzz/corpus/<target> (the committed seeds stay as they are); crashes,
# leaks and time-outs go to BUILD/fuzz/crashes/<target>, and the run fails if there are any.
# Usage: fuzz.sh BUILD [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
shift 2 || shift $# || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(pattern pe registry login e2e catalog po locale typed)
top=$(cd "$(dirname "$0")/.." && pwd)
out=$build/fuzz
jobs=$(nproc)

cmake -S "$top" --preset fuzz -B "$out" >/dev/null
# Only the fuzz programs: the rest of the test build is not made for this configuration.
cmake --build "$out" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# libgettextpo's own leaks, which the .po target reaches, as in the asan stage.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
failed=()
for target in "${targets[@]}"; do
  corpus=$out/corpus/$target
  crashes=$out/crashes/$target
  mkdir -p "$corpus" "$crashes"
  dict=()
  [ -f "$top/fuzz/$target.dict" ] && dict=("-dict=$top/fuzz/$target.dict")
  echo "== fuzz $target for ${seconds}s"
  if ! "$out/fuzz/fuzz_$target" "$corpus" "$top/fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" 2>"$out/$target.log"; then
    failed+=("$target")
  fi
  grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)" \
    "$out/$target.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}: see $out/crashes and $out/<target>.log" >&2
  exit 1
fi
echo "== fuzzing found nothing: ${targets[*]}"
