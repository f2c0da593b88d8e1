#!/usr/bin/env bash
# How this machine runs 32-bit x86 programs, which the i686 Windows build's tests are (32-bit Wine).
#   i686.sh mode         prints "native", "emulated", or "none: REASON" (and exits 1)
#   i686.sh run CMD...   runs CMD where 32-bit programs run
#   i686.sh emulator     exits 0 when this machine needs the emulator and has none that serves
# Natively where the kernel runs them. Else through qemu-i386 (10 or later: 7.2 hangs in
# wineboot), registered for i386 ELF in a binfmt_misc instance of a user and mount namespace of
# this command's own, so nothing outside it changes. MULTILANG_I686=native|emulated picks a way
# instead of probing, to try the emulated one on a machine that needs none.
set -euo pipefail

emulator=${MULTILANG_QEMU_I386:-/usr/bin/qemu-i386}
# i386 ELF executables and shared objects (the loader itself is run as one).
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# A static i386 program of 93 bytes that exits with 0 through int $0x80.
write_probe() {
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00'\
'\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'\
'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00'\
'\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$1"
  chmod +x "$1"
}

# Runs "$@" in a namespace of its own whose binfmt_misc hands i386 ELF to the emulator.
emulated() {
  unshare --user --map-root-user --mount -- /bin/sh -c '
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 125
    printf ":multilang-i386:M::%s:%s:%s:FP" "$1" "$2" "$3" >/proc/sys/fs/binfmt_misc/register || exit 125
    shift 3
    exec "$@"' sh "$magic" "$mask" "$emulator" "$@"
}

emulator_usable() {
  [ -x "$emulator" ] || { echo "no $emulator (qemu-user 10 from bookworm-backports)"; return 1; }
  local version
  version=$("$emulator" --version | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p')
  [ "${version:-0}" -ge 10 ] || { echo "$emulator is version ${version:-unknown}, 10 or later is needed"; return 1; }
}

mode() {
  local dir probe why
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  probe="$dir/probe"
  write_probe "$probe"
  case ${MULTILANG_I686:-} in
    native) echo native; return 0 ;;
    emulated | "") ;;
    *) echo "none: MULTILANG_I686 is \"$MULTILANG_I686\", not native or emulated"; return 1 ;;
  esac
  if [ -z "${MULTILANG_I686:-}" ] && why=$("$probe" 2>&1); then
    echo native
    return 0
  fi
  why=${why:-}
  local native_failure=${why##*: }
  [ -z "${MULTILANG_I686:-}" ] || native_failure="emulation asked for"
  if ! why=$(emulator_usable); then
    echo "none: the kernel runs no 32-bit x86 program (${native_failure:-refused}) and $why"
    return 1
  fi
  if ! why=$(emulated "$probe" 2>&1); then
    echo "none: the kernel runs no 32-bit x86 program (${native_failure:-refused}), and no private binfmt_misc sends them to qemu (Linux 6.7 or later is needed): ${why:-refused}"
    return 1
  fi
  echo emulated
}

# True when the kernel runs no 32-bit program (or emulation is asked for) and no usable qemu-i386
# is installed.
emulator_missing() {
  case ${MULTILANG_I686:-} in
    native) return 1 ;;
    emulated) ;;
    *)
      local dir
      dir=$(mktemp -d)
      trap 'rm -rf "$dir"' RETURN
      write_probe "$dir/probe"
      if "$dir/probe" 2>/dev/null; then return 1; fi
      ;;
  esac
  ! emulator_usable >/dev/null
}

case ${1:-} in
  mode) mode ;;
  emulator) emulator_missing ;;
  run)
    shift
    way=$(mode) || { echo "i686.sh: $way" >&2; exit 1; }
    if [ "$way" = native ]; then exec "$@"; fi
    emulated "$@"
    ;;
  *) echo "usage: i686.sh mode | run COMMAND... | emulator" >&2; exit 2 ;;
esac
