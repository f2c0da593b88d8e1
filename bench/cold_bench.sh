#!/usr/bin/env bash
# The cold start: a host's first string as whole processes, start to exit, at 500 and at 65,535
# strings per module. Ours (the shipped library: loaded, the language resolved from the registry
# store, the module opened, one string formatted) against gettext's setlocale, bindtextdomain and
# first dgettext from a catalog of the same strings, and ICU's ures_open and first string from a
# bundle of them. The three run in turn, RUNS rounds after one run of each not counted; each
# figure is the minimum or median wall time of a whole process, beside its median processor time
# (user and system: the rest is waiting) and minor page faults. The target's ratio is taken
# round by round, so that a drift of the machine's speed falls on both sides of it.
# Usage: cold_bench.sh BIN_DIR SCRATCH_DIR [RUNS]
set -euo pipefail
bin=$(cd "$1" && pwd)
mkdir -p "$2"
dir=$(cd "$2" && pwd)
runs=${3:-41}
for tool in msgfmt genrb; do
  command -v "$tool" >/dev/null || { echo "cold start: $tool is not installed"; exit 0; }
done

# The same N strings three ways: a TSV built into our de-DE module, a .po built into gettext's
# de catalog, an ICU bundle de. String i reads "Eintrag i von {0:%d} im Hauptbuch", in each
# one's own placeholder syntax; the host asks for the last.
write_data() {
  local n=$1 at="$dir/$1"
  mkdir -p "$at/install/Resources" "$at/system" "$at/gettext/de/LC_MESSAGES" "$at/icu"
  awk -v n="$n" -v tsv="$at/cold.tsv" -v po="$at/cold.po" -v icu="$at/de.txt" 'BEGIN {
    printf "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" > po
    printf "de {\n" > icu
    for (i = 1; i <= n; i++) {
      printf "%d\tEintrag %d von {0:%%d} im Hauptbuch\n", i, i > tsv
      printf "#, c-format\nmsgid \"String %d of %%d in the ledger\"\n", i > po
      printf "msgstr \"Eintrag %d von %%d im Hauptbuch\"\n\n", i > po
      printf "    s%d { \"Eintrag %d von {0} im Hauptbuch\" }\n", i, i > icu
    }
    printf "}\n" > icu
  }'
  "$bin/mlang" build "$at/cold.tsv" --lang de-DE -o "$at/install/Resources/coldde-DE.dll" >/dev/null
  msgfmt -o "$at/gettext/de/LC_MESSAGES/cold.mo" "$at/cold.po"
  genrb -q -d "$at/icu" "$at/de.txt"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n' >"$at/registry.reg"
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]\r\n' \
    >>"$at/registry.reg"
  printf '@="%s/install"\r\n\r\n' "$at" >>"$at/registry.reg"
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\r\n' >>"$at/registry.reg"
  printf '"DefaultLanguage"="de-DE"\r\n' >>"$at/registry.reg"
  printf 'LANG=de_DE.UTF-8\n' >"$at/default-locale"
}

# gettext takes its language from LANGUAGE, which it honours under C.UTF-8 (not under plain C).
export LANG=C.UTF-8 LANGUAGE=de
unset LC_ALL LC_MESSAGES

ms() { printf '%.2f' "$(echo "scale=4; $1 / 1000" | bc)"; }
verdict() {  # WHAT FIGURE MET
  printf '  %-66s %-10s %s\n' "$1" "$2" "$([ "$3" = 1 ] && echo PASS || echo FAIL)"
}

declare -A ratio
echo
echo "cold start, a host's first string (whole processes, $runs rounds in turn):"
printf '  %-8s %-26s %8s %10s %13s %13s\n' strings host "min ms" "median ms" "median CPU ms" \
  "minor faults"
for n in 500 65535; do
  write_data "$n"
  at="$dir/$n"
  ours=("$bin/multilang_first_string" "$at" "$n")
  gettext=("$bin/multilang_first_string_gettext" "$at/gettext" "$n")
  icu=()
  [ ! -x "$bin/multilang_first_string_icu" ] || icu=(-- "$bin/multilang_first_string_icu" "$at/icu/" "$n")
  mapfile -t rows < <("$bin/multilang_process_timer" "$runs" "${ours[@]}" -- "${gettext[@]}" "${icu[@]}")
  [ ${#rows[@]} -ge 2 ] || { echo "cold start: the timing at $n strings failed" >&2; exit 1; }
  names=("MultiLang FormatString" "gettext dgettext" "ICU ures_getStringByKey")
  for i in "${!rows[@]}"; do
    read -r least middle cpu faults paired <<<"${rows[$i]}"
    printf '  %-8s %-26s %8s %10s %13s %13s\n' "$n" "${names[$i]}" "$(ms "$least")" \
      "$(ms "$middle")" "$(ms "$cpu")" "$faults"
    [ "$i" != 1 ] || ratio[$n]=$(printf '%.2f' "$paired")
  done
done

echo
echo "cold start targets, from this run (ours over gettext's, the median of the rounds' ratios):"
for n in 500 65535; do
  verdict "first string no slower than gettext's, $n strings" "${ratio[$n]}x" \
    "$([ "$(echo "${ratio[$n]} <= 1.0" | bc)" = 1 ] && echo 1 || echo 0)"
done
