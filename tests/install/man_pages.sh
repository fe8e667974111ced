#!/usr/bin/env bash
# man_pages.sh VERSION PAGE...
# Each installed manual page renders with man -l without a single warning
# from man or groff, has the sections a reader looks for, a NAME line that
# whatis can index, and names the version of the tool set it comes with.
set -euo pipefail
version=$1
shift
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
status=0
for page in "$@"; do
  name=$(basename "$page" .1)
  warnings=$( { man --warnings -l "$page" >/dev/null; groff -man -Tutf8 -ww -z "$page"; } 2>&1) || true
  if [ -n "$warnings" ]; then
    echo "FAIL: $name.1 renders with warnings:"; echo "$warnings"; status=1
  fi
  text=$(man -l "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "FAIL: $name.1 has no $section section"; status=1; }
  done
  whatis=$(lexgrog "$page" 2>&1) || { echo "FAIL: $name.1: $whatis"; status=1; }
  grep -q "\"$name - " <<<"$whatis" || { echo "FAIL: $name.1 NAME line: $whatis"; status=1; }
  grep -q "^\.TH [A-Z_]* 1 [0-9-]* \"vbx $version\"" "$page" || { echo "FAIL: $name.1 does not name vbx $version in .TH"; status=1; }
  [ $status -ne 0 ] || echo "$name.1: $(wc -l <<<"$text") lines, no warnings"
done
exit $status
