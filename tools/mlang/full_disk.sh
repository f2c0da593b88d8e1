#!/bin/sh
# mlang on a full file system: every writer fails with exit 1 and says why, and leaves the file it
# would have replaced as it was, with no OUT.partial beside it. The file system is a 64 KiB tmpfs
# in a mount namespace of this test's own; where none can be had (not root) the test is skipped
# (exit 77). Usage: full_disk.sh MLANG MODULE
set -u
if [ "${1:-}" != inside ]; then
  unshare -m true 2>/dev/null || { echo "skipped: no private mount namespace (needs root)"; exit 77; }
  exec unshare -m sh "$0" inside "$@"
fi
mlang=$2 module=$3
disk=$(mktemp -d) logs=$(mktemp -d)
trap 'cd /; umount "$disk" 2>/dev/null; rmdir "$disk"; rm -rf "$logs"' EXIT
mount -t tmpfs -o size=64k mlang-full "$disk" || { echo "skipped: no tmpfs"; exit 77; }
cd "$disk" || exit 1
"$mlang" export "$module" -o tw.po >/dev/null &&
  "$mlang" export "$module" -o ref.pot --template >/dev/null &&
  "$mlang" export "$module" -o tw.json >/dev/null &&
  "$mlang" export "$module" -o tw.tsv >/dev/null &&
  "$mlang" build tw.tsv --lang zh-TW -o tw.dll >/dev/null || { echo "cannot set up"; exit 1; }
sums=$(md5sum tw.po ref.pot tw.json tw.tsv tw.dll)
dd if=/dev/zero of=fill bs=4096 >/dev/null 2>&1

failed=0
refused() {
  if "$mlang" "$@" >"$logs/out" 2>"$logs/err"; then
    echo "mlang $*: exit 0 on a full disk"; failed=1
  elif ! grep -q "cannot be written: No space left on device" "$logs/err"; then
    echo "mlang $*: $(cat "$logs/err")"; failed=1
  fi
  if ls ./*.partial >/dev/null 2>&1; then echo "mlang $*: left $(ls ./*.partial)"; failed=1; fi
  rm -f ./*.partial
}
refused export "$module" -o tw.po
refused export "$module" -o ref.pot --template
refused export "$module" -o tw.json
refused export "$module" -o tw.tsv
refused merge tw.po ref.pot -o tw.po
refused build tw.tsv --lang zh-TW -o tw.dll
if [ "$(md5sum tw.po ref.pot tw.json tw.tsv tw.dll)" != "$sums" ]; then
  echo "a file was changed:"; md5sum tw.po ref.pot tw.json tw.tsv tw.dll; failed=1
fi
[ $failed -eq 0 ] && echo "every writer failed and kept the old file"
exit $failed
