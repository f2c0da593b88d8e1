#!/bin/sh
# Fails when the shipped library needs a library beside libc and the loader: each one more is a
# load at every start of a host.
# Usage: check_shipped_needs.sh READELF SHIPPED_LIBRARY
set -eu
readelf=$1 shipped=$2
needed=$("$readelf" -d "$shipped" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "check_shipped_needs: no NEEDED entries read from $shipped" >&2; exit 1; }
extra=$(echo "$needed" | grep -Ev '^(libc\.so\.[0-9]+|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$' || true)
if [ -n "$extra" ]; then
  echo "check_shipped_needs: $shipped needs more than libc:" >&2
  echo "$extra" >&2
  exit 1
fi
echo "$shipped needs only:" $needed
