#!/bin/sh
# A translator's .po through mlang's loop, with gettext's own tools as the judge: a catalog edited
# by hand (fuzzy entries, comments, an obsolete entry, one id per plural form) goes through
# template, merge, export and import with nothing lost; every .po mlang writes passes
# msgfmt -c --check-format and msgcat; mlang check --stats says what msgfmt --statistics says,
# and mlang check finds the line-break mismatch msgfmt refuses, at msgfmt's line.
# Usage: translator_loop.sh MLANG TESTDATA OUT. Exit 77 (skipped) without gettext's tools.
set -eu
mlang=$1 data=$2 out=$3
for tool in msgfmt msgcat msgmerge; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed (gettext)"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# The edited catalog's template was created then: a merge writes the same header.
SOURCE_DATE_EPOCH=1793610000
export SOURCE_DATE_EPOCH

fail() { echo "FAIL: $*" >&2; exit 1; }
same() { msgcat "$1" >a.txt && msgcat "$2" >b.txt && diff a.txt b.txt || fail "$2 differs from $1"; }
# gettext takes what mlang wrote, and counts it as mlang does.
accepted() {
  msgfmt -c --check-format -o /dev/null "$1" || fail "msgfmt -c --check-format refuses $1"
  msgcat "$1" >/dev/null || fail "msgcat refuses $1"
  agree "$1"
}
agree() {
  gettext_counts=$(msgfmt --statistics -o /dev/null "$1" 2>&1 | tail -n 1)
  mlang_counts=$("$mlang" check "$1" --stats | grep ' translated message')
  [ "$gettext_counts" = "$mlang_counts" ] ||
    fail "$1: mlang check --stats says '$mlang_counts', msgfmt --statistics '$gettext_counts'"
}

edited=$data/edited-de.po
agree "$edited"
"$mlang" build "$edited" -o shopde-DE.dll
"$mlang" build "$data/edited-en.tsv" --lang en-US -o shopen-US.dll

# Export into the translators' catalog, and merge of a template of the same base: nothing moves.
cp "$edited" exported.po
"$mlang" export shopde-DE.dll --base shopen-US.dll --lang de-DE -o exported.po
same "$edited" exported.po
accepted exported.po
"$mlang" export shopen-US.dll --template -o shop.pot
accepted shop.pot
"$mlang" merge "$edited" shop.pot -o merged.po
same "$edited" merged.po
accepted merged.po

# Import: the exported catalog builds the module it came from.
"$mlang" build exported.po -o again.dll
"$mlang" dump shopde-DE.dll >expected.tsv
"$mlang" dump again.dll >got.tsv
diff expected.tsv got.tsv || fail "exported.po builds another module"

# A translation changed in the module comes into the catalog, its comments kept; a catalog
# that cannot be read is left as it is.
"$mlang" dump shopde-DE.dll | sed 's/^1\tWillkommen$/1\tHerzlich willkommen/' >changed.tsv
"$mlang" build changed.tsv --lang de-DE -o changed.dll
cp "$edited" updated.po
"$mlang" export changed.dll --base shopen-US.dll --lang de-DE -o updated.po | grep -q '1 updated' ||
  fail "export names no updated entry"
grep -B5 '^msgstr "Herzlich willkommen"' updated.po | grep -q '^# Greeting on the start page' ||
  fail "the updated entry lost its comment"
accepted updated.po
echo 'msgid "unterminated' >broken.po
if "$mlang" export changed.dll -o broken.po 2>/dev/null; then fail "export wrote over broken.po"; fi
[ "$(cat broken.po)" = 'msgid "unterminated' ] || fail "broken.po was changed"

# A new base: a changed text turns fuzzy with its previous text, a removed id obsolete, a new
# one untranslated; the file's comments, header and old obsolete entry stay.
sed -e 's/^1\tWelcome$/1\tWelcome!/' -e '/^21\t/d' "$data/edited-en.tsv" >new-en.tsv
printf '6\tPay now\n' >>new-en.tsv
"$mlang" build new-en.tsv --lang en-US -o new.dll
"$mlang" export new.dll --template -o new.pot
"$mlang" merge "$edited" new.pot -o remerged.po
accepted remerged.po
msgmerge -q --previous "$edited" new.pot -o gettext.po
for kept in '^# German translation of the shop.' '^"Last-Translator: Anna Berger' \
            '^#| msgid "Welcome"' '^# Greeting on the start page' '^#~ msgctxt "9"' \
            '^#~ msgctxt "21"' '^msgctxt "6"'; do
  grep -q "$kept" gettext.po || fail "msgmerge keeps no '$kept': the test is wrong"
  grep -q "$kept" remerged.po || fail "merge lost '$kept'"
done

# A file an editor re-saved: flags of its own (c-format, which refuses the reordered
# placeholders) and its own line wrapping. mlang reads it and writes what gettext takes.
sed 's/no-c-format/c-format/' "$edited" | msgcat --width=32 - -o resaved.po
if msgfmt -c --check-format -o /dev/null resaved.po 2>/dev/null; then
  fail "msgfmt takes the c-format entries: the test shows nothing"
fi
"$mlang" merge resaved.po shop.pot -o mended.po
accepted mended.po
same "$edited" mended.po

# "Total:\n" translated as "Summe:": msgfmt refuses it, and mlang check finds it at its line.
cat >newline.po <<'EOF'
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgctxt "3"
msgid "Checkout"
msgstr "Kasse"

msgctxt "4"
msgid "Total:\n"
msgstr "Summe:"
EOF
gettext_line=$(msgfmt -c -o /dev/null newline.po 2>&1 | grep "end with" | cut -d: -f1,2) || true
mlang_line=$("$mlang" check newline.po 2>/dev/null | grep "id 4: 'msgid' and 'msgstr' entries do not both end with" | cut -d: -f1,2) || true
[ -n "$gettext_line" ] && [ "$gettext_line" = "$mlang_line" ] ||
  fail "msgfmt finds the mismatch at '$gettext_line', mlang check at '$mlang_line'"
agree newline.po
echo "translator loop: nothing lost, gettext agrees"
