#!/bin/sh
# Fails when the shipped library holds test code: the names of src/testing (the seam, the
# injection table's test side, the file-read counter). The testing library must hold them, which
# shows that nm reads those names from this kind of file at all.
# Usage: check_shipped_symbols.sh NM SHIPPED_LIBRARY TESTING_LIBRARY
set -eu
nm=$1 shipped=$2 testing=$3
pattern='ml::testing::|MultiLangSeam|ForTesting'
if ! "$nm" -C "$testing" | grep -Eq "$pattern"; then
  echo "check_shipped_symbols: no test names found in $testing: is it stripped?" >&2
  exit 1
fi
found=$("$nm" -C "$shipped" | grep -E "$pattern" || true)
if [ -n "$found" ]; then
  echo "check_shipped_symbols: $shipped holds test code:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no test code in $shipped"
