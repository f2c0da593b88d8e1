#!/usr/bin/env bash
# Builds the native library, mlang and the sample component "greeter" (its modules made by
# `mlang build` from JSON, TSV and .po, with no MinGW binutils), lays out a machine of its own
# inside BUILD_DIR/demo (system directory, registry store, locale and login file), takes a .po
# translation through the translator's loop into the installation, and shows the greeter's
# strings in each language, with where each language came from.
# Usage: demo.sh BUILD_DIR [JOBS]
set -euo pipefail
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-build}"
demo=$(cd "${1:-build}" && pwd)/demo
build="$demo/build"

"$top/scripts/bootstrap.sh"

# The library's locations are fixed when it is built: point them inside the demo folder. The
# MinGW binutils are pointed at nothing: the modules must come from mlang alone.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMULTILANG_BUILD_TESTS=OFF \
  -DMULTILANG_SYSTEM_DIR="$demo/system" -DMULTILANG_REGISTRY_FILE="$demo/registry.reg" \
  -DMULTILANG_LOCALE_FILE="$demo/locale" \
  -DMULTILANG_WINDRES=/nonexistent/windres -DMULTILANG_RESOURCE_LINKER=/nonexistent/ld >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi
modules="$build/bin/greeter"

# The installation: its resource modules under <install>/Resources, zh-CN by default.
rm -rf "$demo/install" "$demo/system" "$demo/catalogs"
mkdir -p "$demo/install/Resources" "$demo/system/TLCOMSQL/Resources" "$demo/catalogs"
cp "$modules"/greeteren-US.dll "$modules"/greeterzh-CN.dll "$demo/install/Resources/"
cat > "$demo/registry.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]
@="$demo/install"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]
"DefaultLanguage"="zh-CN"
EOF
echo "LANG=en_US.UTF-8" > "$demo/locale"
# Session 0's login file: the portal (DP) was last used in zh-TW.
cat > "$demo/system/TLCOMSQL/z9Login0.lng" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<z9login>
  <languageid subid="DP" name="zh-TW"/>
  <languageid subid="AA" name="en-US"/>
</z9login>
EOF

mlang="$build/bin/mlang"
show() {
  echo
  echo "## $1"
  shift
  echo "\$ mlang $*"
  "$mlang" "$@" 2>&1
}

sources="$top/examples/greeter"
resources="$demo/install/Resources"
echo "The build made the greeter's modules with mlang build, from greeteren-US.json,"
echo "greeterzh-CN.tsv and greeterzh-TW.po, and checked them (multilang_check)."
show "A translator's catalog from the released base language: the template" \
  export "$resources/greeteren-US.dll" --template -o "$demo/catalogs/greeter.pot"
show "... merged into the zh-TW translation, as msgmerge would (nothing new or changed)" \
  merge "$sources/greeterzh-TW.po" "$demo/catalogs/greeter.pot" -o "$demo/catalogs/greeterzh-TW.po"
show "... and the translation imported as the installation's zh-TW module" \
  import "$demo/catalogs/greeterzh-TW.po" -o "$resources/greeterzh-TW.dll"
# Web hosts read their modules from the system directory's TLCOMSQL\Resources.
cp "$resources"/greeter*.dll "$demo/system/TLCOMSQL/Resources/"

echo
echo "Demo machine in $demo"
echo "  registry:   $demo/registry.reg (install path $demo/install, DefaultLanguage zh-CN)"
echo "  login file: $demo/system/TLCOMSQL/z9Login0.lng (DP: zh-TW, AA: en-US)"

show "An ordinary host is of no known kind: the registry's DefaultLanguage decides" \
  resolve greeter.dll
show "... and its strings come from greeterzh-CN.dll" string greeter 1
show "Placeholder N takes argument N wherever the translation puts it (0 = 42, 1 = Ann)" \
  format greeter 3 42 Ann

show "A web host set the client's language: it wins, and the modules come from TLCOMSQL" \
  resolve greeter.dll --web-lang en-US
show "... in en-US" format greeter 3 --web-lang en-US 42 Ann

show "A host named PORTAL.EXE (kind DP) takes its language from the session's login file" \
  resolve greeter.dll --host PORTAL.EXE
show "... in zh-TW" format greeter 3 --host PORTAL.EXE 42 Ann
show "... arguments in another order: page 3 of 7" format greeter 4 --host PORTAL.EXE 3 7

show "Why does Z9EAI.EXE show English? The login file has no language for kind EA, so the host
   falls back to the system locale's language (en_US here; exit code 1)" \
  resolve greeter.dll --host Z9EAI.EXE || true

show "The three translations agree: the same strings, the same placeholders" \
  check greeter --langs en-US,zh-CN,zh-TW
