#!/usr/bin/env bash
# Checks that the package is reproducible: the working tree copied to another
# folder (another path, so no build path may leak in) and packaged there
# from a fresh build, in another time zone, gives the same bytes as DIST.
#
#   check_reproducible.sh DIST     (SOURCE_DATE_EPOCH set by the caller)
set -u
dist=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH}"
other=$(mktemp -d "${TMPDIR:-/tmp}/vmrn-again.XXXXXXXX")
trap 'rm -rf "$other"' EXIT

( cd "$top" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --no-recursion -- ) | tar -xf - -C "$other/" || exit 1
TZ=Pacific/Kiritimati "$other/scripts/package" --build-dir "$other/build/win32" \
  --out "$other/dist" >/dev/null || { echo "the second package build failed"; exit 1; }

fail=0
for f in $(cd "$dist" && ls); do
  cmp -s "$dist/$f" "$other/dist/$f" || { echo "not reproducible: $f differs"; fail=1; }
done
[ $fail = 0 ] && echo "reproducible: a second build elsewhere gives the same package bytes"
exit $fail
