#!/usr/bin/env bash
# options_in_manual.sh PROGRAM PAGE: the usage that PROGRAM --help prints
# names --help and --version, and the manual page PAGE names every option of
# that usage, so that neither leaves out what the program takes.
set -euo pipefail
program=$1 page=$2
help=$("$program" --help)
options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u || true)
status=0
for o in --help --version; do
  grep -qx -- "$o" <<<"$options" || { echo "FAIL: $(basename "$program") --help does not name $o"; status=1; }
done
# In roff an option is written \-\-name.
in_page=$(grep -oE -- '\\-\\-[a-z][a-z\\-]*' "$page" | sed 's/\\-/-/g' | sort -u || true)
for o in $options; do
  grep -qx -- "$o" <<<"$in_page" || { echo "FAIL: $(basename "$page") does not name $o"; status=1; }
done
[ $status -ne 0 ] || echo "$(basename "$program"): $(tr '\n' ' ' <<<"$options")in --help and the manual"
exit $status
