#!/usr/bin/env bash
# check_needed.sh LIBRARY SONAME...
# Fails unless every SONAME is among the libraries that LIBRARY records as
# needed (its DT_NEEDED entries), so that the dynamic linker loads them with it.
set -euo pipefail
library=$1
shift

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
missing=0
for soname in "$@"; do
  if ! grep -qxF "$soname" <<<"$needed"; then
    echo "$library does not record $soname as needed"
    missing=1
  fi
done
echo "$library needs:"
echo "$needed"
exit $missing
