#!/usr/bin/env bash
# Builds the library and its native tests with gcov instrumentation, runs the tests, and reports
# line and branch coverage of src/, with the four parsers (the pattern parser, the PE reader,
# the registry store and the login-file reader) listed on their own against their bar: 95% of
# lines and 90% of branches. Branches the compiler adds for exceptions are not counted, since
# no test can or should force every throw of the standard library. Counters are updated
# atomically: the thread tests would otherwise tear them.
# Usage: coverage.sh BUILD
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
out=$build/coverage
jobs=$(nproc)
command -v gcovr >/dev/null || { echo "coverage.sh: gcovr is needed (apt-get install gcovr)" >&2; exit 2; }

cmake -S "$top" --preset coverage -B "$out" >/dev/null
cmake --build "$out" -j "$jobs"
find "$out" -name '*.gcda' -delete
(cd "$out" && ctest --output-on-failure -j "$jobs")

# The search stays in the build and out of its Wine prefixes, whose drive links lead to /.
# CMake's compiler probe leaves coverage notes of its own.
filters=(--root "$top" --object-directory "$out"
         --exclude-directories '.*wine-prefix.*' --exclude-directories '.*CompilerId.*'
         --exclude-throw-branches --exclude-unreachable-branches "$out")
echo "== coverage of the library (src/)"
gcovr "${filters[@]}" --filter "$top/src/" --print-summary \
  --txt "$out/coverage.txt" --html-details "$out/coverage.html"
cat "$out/coverage.txt"

parsers=(src/strings/pattern.cpp src/formats/pe_string_table.cpp
         src/formats/registry_export.cpp src/platform/posix/login_file.cpp)
echo "== the parsers (bar: 95% lines, 90% branches)"
short=0
for parser in "${parsers[@]}"; do
  summary=$(gcovr "${filters[@]}" --filter "$top/$parser" --json-summary -)
  read -r lines branches < <(python3 -c '
import json, sys
s = json.load(sys.stdin)
print(s["line_percent"], s["branch_percent"])' <<<"$summary")
  verdict=ok
  if python3 -c "import sys; sys.exit(0 if float('$lines') >= 95 and float('$branches') >= 90 else 1)"; then :; else
    verdict=SHORT; short=1
  fi
  printf '%-42s lines %6s%%  branches %6s%%  %s\n' "$parser" "$lines" "$branches" "$verdict"
done
echo "== report: $out/coverage.txt, $out/coverage.html"
exit $short
