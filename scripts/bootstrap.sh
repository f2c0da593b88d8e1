#!/usr/bin/env bash
# Installs what the build needs where it is missing: the native toolchain, GoogleTest, pugixml,
# expat, MinGW-w64 for the 32-bit and 64-bit Windows builds, Wine of both to run them and, where
# the kernel runs no 32-bit program, the emulator 32-bit Wine runs under. Debian only; run as root.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# clang, lld, llvm and Wine's headers build the test hosts in Microsoft's ABI and MultiLang.lib;
# gettext's msgfmt, msgcat and msgmerge judge the .po files mlang writes.
for p in cmake g++ make pkgconf libgtest-dev libgmock-dev libexpat1-dev libpugixml-dev \
         g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine locales \
         g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 \
         libgettextpo-dev gettext nlohmann-json3-dev clang lld llvm libwine-dev; do
  have_pkg "$p" || need+=("$p")
done
have_pkg wine32:i386 || need+=("wine32:i386")

# The file-name tests run under tr_TR.UTF-8 too, whose letter case rules are not ASCII's.
turkish_locale() {
  locale -a 2>/dev/null | grep -qix 'tr_TR.utf8' && return 0
  [ "$(id -u)" -eq 0 ] && [ -d /usr/share/i18n/locales ] || return 0
  localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 || echo "bootstrap: could not build tr_TR.UTF-8" >&2
}

# Where the kernel runs no 32-bit x86 program, 32-bit Wine runs under qemu-i386 10 or later
# (Debian 12's own 7.2 hangs in wineboot): bookworm-backports has it, later releases their own.
emulator_source=
if "$(dirname "$0")/i686.sh" emulator; then
  if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
    emulator_source=/etc/apt/sources.list.d/multilang-bookworm-backports.sources
    need+=("qemu-user/bookworm-backports")
  else
    need+=("qemu-user")
  fi
fi

[ ${#need[@]} -eq 0 ] && { turkish_locale; exit 0; }

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (${need[*]}); run as root or install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
if [ -n "$emulator_source" ] && [ ! -f "$emulator_source" ]; then
  printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >"$emulator_source"
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
turkish_locale
