#!/usr/bin/env bash
# mlang on a catalog of a full string table, 65,535 strings, against gettext on the same file:
# build against msgfmt, check against msgfmt -c, each pair run in turn, the ratio of their
# medians over 5 runs; and export into a catalog and merge at half the size and at full size,
# whose ratio is 2 where the time grows linearly.
# Usage: catalog_bench.sh MLANG SCRATCH_DIR
set -euo pipefail
mlang=$1 dir=$2
command -v msgfmt >/dev/null || { echo "catalogs: msgfmt is not installed (gettext)"; exit 0; }
mkdir -p "$dir"
cd "$dir"

# A translation as translators keep one: most entries translated, one in 20 fuzzy with its
# previous text, one in 20 untranslated, a comment now and then. Its base texts as TSV.
write_catalog() {
  awk -v n="$1" -v po="$2.po" -v base="$2-en.tsv" 'BEGIN {
    printf "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: ledger\\n\"\n" > po
    printf "\"PO-Revision-Date: 2027-01-01 00:00+0000\\n\"\n\"Last-Translator: \\n\"\n" > po
    printf "\"Language-Team: \\n\"\n\"Language: de_DE\\n\"\n\"MIME-Version: 1.0\\n\"\n" > po
    printf "\"Content-Type: text/plain; charset=UTF-8\\n\"\n" > po
    printf "\"Content-Transfer-Encoding: 8bit\\n\"\n\n" > po
    for (i = 1; i <= n; i++) {
      printf "%d\tEntry %d of {0:%%d} in the ledger\n", i, i > base
      if (i % 97 == 0) printf "# checked by the ledger team\n" > po
      if (i % 20 == 1) printf "#, fuzzy, no-c-format\n#| msgid \"Entry %d of the ledger\"\n", i > po
      else printf "#, no-c-format\n" > po
      printf "msgctxt \"%d\"\nmsgid \"Entry %d of {0:%%d} in the ledger\"\n", i, i > po
      if (i % 20 == 2) printf "msgstr \"\"\n\n" > po
      else printf "msgstr \"Eintrag %d von {0:%%d} im Hauptbuch\"\n\n", i > po
    }
  }'
  "$mlang" build "$2.po" -o "$2de-DE.dll" >/dev/null
  "$mlang" build "$2-en.tsv" --lang en-US -o "$2en-US.dll" >/dev/null
  "$mlang" export "$2en-US.dll" --template -o "$2.pot" >/dev/null
}

# The median of 5 figures; the wall time of one run of a command, in seconds.
median_of() { sort -g | sed -n 3p; }
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || [ "$1" != "$mlang" ] || { echo "catalogs: $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
# Runs A and B in turn 5 times (after one run of each not counted); sets a and b to the medians.
pair() {
  local ta=() tb=() i
  seconds "${A[@]}" >/dev/null
  seconds "${B[@]}" >/dev/null
  for i in 1 2 3 4 5; do
    ta+=("$(seconds "${A[@]}")")
    tb+=("$(seconds "${B[@]}")")
  done
  a=$(printf '%s\n' "${ta[@]}" | median_of)
  b=$(printf '%s\n' "${tb[@]}" | median_of)
}
verdict() {  # WHAT FIGURE MET
  printf '  %-66s %-10s %s\n' "$1" "$2" "$([ "$3" = 1 ] && echo PASS || echo FAIL)"
}
ratio() { printf '%.2f' "$(echo "scale=4; $a / $b" | bc)"; }
at_most() { [ "$(echo "$1 <= $2" | bc)" = 1 ] && echo 1 || echo 0; }

write_catalog 65535 full
write_catalog 32767 half
echo
echo "catalogs, 65,535 strings (medians of 5, in turn with gettext's own tools):"
A=("$mlang" build full.po -o out.dll); B=(msgfmt full.po -o out.mo); pair
printf '  %-28s %8.3f s   msgfmt    %8.3f s\n' "mlang build" "$a" "$b"
build_ratio=$(ratio)
A=("$mlang" check full.po); B=(msgfmt -c full.po -o /dev/null); pair
printf '  %-28s %8.3f s   msgfmt -c %8.3f s\n' "mlang check" "$a" "$b"
check_ratio=$(ratio)
cp full.po full-into.po
cp half.po half-into.po
A=("$mlang" export fullde-DE.dll --base fullen-US.dll --lang de-DE -o full-into.po)
B=("$mlang" export halfde-DE.dll --base halfen-US.dll --lang de-DE -o half-into.po); pair
printf '  %-28s %8.3f s   at 32,767 %8.3f s\n' "mlang export into the .po" "$a" "$b"
export_ratio=$(ratio)
A=("$mlang" merge full.po full.pot -o full-merged.po)
B=("$mlang" merge half.po half.pot -o half-merged.po); pair
printf '  %-28s %8.3f s   at 32,767 %8.3f s\n' "mlang merge" "$a" "$b"
merge_ratio=$(ratio)

echo
echo "catalog targets, from this run:"
verdict "mlang build no slower than msgfmt" "${build_ratio}x" "$(at_most "$build_ratio" 1.0)"
verdict "mlang check no slower than msgfmt -c" "${check_ratio}x" "$(at_most "$check_ratio" 1.0)"
# Twice the strings, twice the time: a step that grows with the square would give 4.
verdict "mlang export into a .po linear: twice the strings, at most 2.5x" "${export_ratio}x" \
  "$(at_most "$export_ratio" 2.5)"
verdict "mlang merge linear: twice the strings, at most 2.5x" "${merge_ratio}x" \
  "$(at_most "$merge_ratio" 2.5)"
