#!/bin/sh
# mlang names what is wrong in the files the library reads and says nothing of: the registry
# store, the login file and the locale file, each with its path, the line and what to write.
# The files are the test's own, named by mlang's location options.
# Usage: explained_files.sh MLANG FIXTURES
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store=$work/registry.reg locale=$work/locale system=$work/system
tool=$1 fixtures=$2
mlang() {
  "$tool" --system-dir "$system" --registry-store "$store" --locale-file "$locale" "$@"
}
mkdir -p "$system/TLCOMSQL" "$work/install/Resources"
login=$(mlang paths 2>/dev/null | sed -n 's/^login file: *\(.*\) (session.*/\1/p')
cp "$fixtures/acczh-CN.dll" "$work/install/Resources/"
printf 'LANG=en_US.UTF-8\n' > "$locale"

failed=0
# expect EXIT REGEX ARGS...: mlang ARGS exits EXIT and its standard error has a line matching
# the extended REGEX.
expect() {
  want=$1 pattern=$2
  shift 2
  mlang "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" != "$want" ] || { [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/err"; }; then
    echo "mlang $*: exit $got, expected $want and: $pattern"
    cat "$work/out" "$work/err"
    failed=1
  fi
}
header='Windows Registry Editor Version 5.00'
key='HKEY_LOCAL_MACHINE\SOFTWARE\Talvor\WF\V8.610'
keyre=$(printf '%s' "$key" | sed 's/\\/./g')  # for grep: any character for each backslash
good_store() {
  printf '%s\n\n[%s\\Install\\CurrentInstPath]\n@="%s"\n\n[%s\\Setup]\n"DefaultLanguage"="%s"\n' \
    "$header" "$key" "$work/install" "$key" "$1" > "$store"
}

# No store at all.
rm -f "$store"
expect 1 "^mlang: $store does not exist: the registry store holds the install path and DefaultLanguage" resolve acc
expect 0 "^mlang: $store does not exist" paths
# A string with no closing quote: the line, and the value that is then missing.
good_store zh-CN
sed -i 's/"zh-CN"$/"zh-CN/' "$store"
expect 1 "^mlang: $store:7: the string has no closing quote$" resolve acc
expect 1 "^mlang: $store: key \[$keyre.Setup\] has no value \"DefaultLanguage\"" resolve acc
# No header line: nothing of the file is read.
good_store zh-CN
sed -i 1d "$store"
expect 1 "^mlang: $store:1: the first line is not \"Windows Registry Editor Version 5.00\", so nothing in the file is read$" resolve acc
# HKLM for HKEY_LOCAL_MACHINE: the fix is named, and the value below it is not read.
good_store zh-CN
sed -i 's/HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup/HKLM\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup/' "$store"
expect 1 "^mlang: $store:6: HKLM is no hive name in a registry export: write HKEY_LOCAL_MACHINE$" resolve acc
expect 0 "^mlang: $store:7: a value of the key on line 6, which is not read$" paths
# A language the modules do not spell so: the spelling that loads, and the exit says fallback.
good_store zh_CN
expect 1 "hint: zh_CN is written zh-CN [(][^)]*[)]: $work/install/Resources/acczh-CN.dll loads" resolve acc
expect 1 "hint: zh_CN is written zh-CN" string acc 1
# A sound store: the module loads, nothing is told.
good_store zh-CN
expect 0 "" resolve acc
[ ! -s "$work/err" ] || { echo "a sound store gave: $(cat "$work/err")"; failed=1; }

# The login file of a host of a known kind: missing, not well-formed, without the kind's entry.
rm -f "$login"
expect 1 "^mlang: $login does not exist: a host of kind DP takes its language from it alone" \
  resolve acc --host PORTAL.EXE
printf '<?xml version="1.0" encoding="UTF-8"?>\n<z9login>\n  <languageid subid="DP" name="zh-CN">\n</z9login>\n' > "$login"
expect 1 "^mlang: $login:4: not well-formed XML: mismatched tag$" resolve acc --host PORTAL.EXE
printf '<z9login>\n  <languageid subid="AA" name="zh-CN"/>\n</z9login>\n' > "$login"
expect 1 "^mlang: $login names no language for host kind DP: it needs <languageid subid=\"DP\" name=\"...\"/> inside <z9login>$" \
  resolve acc --host PORTAL.EXE

# The locale file, which gives the fallback's language.
printf 'LANG=xx_YY.UTF-8\nexport\n' > "$locale"
expect 0 "^mlang: $locale:2: not NAME=VALUE, so not read$" paths
expect 0 "^mlang: $locale:1: LANG=xx_YY.UTF-8 names no language the library knows: the system language is en-US$" paths
rm -f "$locale"
expect 0 "^mlang: $locale does not exist: the system language is en-US" paths
exit $failed
