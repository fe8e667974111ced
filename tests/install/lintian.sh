#!/usr/bin/env bash
# lintian.sh FOLDER: lintian on every .deb in FOLDER prints no error and no
# warning; what the packages override must carry its reason beside it.
set -euo pipefail
folder=$1
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (scripts/deps package)"; exit 1; }
debs=("$folder"/*.deb)
[ -e "${debs[0]}" ] || { echo "FAIL: no package in $folder"; exit 1; }
# lintian leaves temporary files of its own behind: in a folder of ours.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
set +e
out=$(TMPDIR=$tmp lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" 2>&1)
rc=$?
set -e
echo "lintian on ${#debs[@]} packages (status $rc):"
grep -v '^running with root privileges' <<<"$out" || true
if [ $rc -ne 0 ] || grep -qE '^[EW]: ' <<<"$out"; then
  echo "FAIL: lintian reports errors or warnings, or failed"
  exit 1
fi
# Each override has a comment above it.
for deb in "${debs[@]}"; do
  overrides=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO --wildcards './usr/share/lintian/overrides/*' 2>/dev/null || true)
  [ -n "$overrides" ] || continue
  awk -v deb="$(basename "$deb")" '
    /^#/ { reason = 1; next }
    /^$/ { reason = 0; next }
    !reason { print "FAIL: " deb ": override without a reason: " $0; bad = 1 }
    END { exit bad }' <<<"$overrides"
done
echo "no error, no warning"
