#!/usr/bin/env bash
# debian_package.sh CPACK_CONFIG WORK EXPECTED_LIST VERSION BINDIR
# Builds the Debian package with CPack, checks its file list against the
# installed tree's (under /usr) and its control fields, then unpacks it and
# starts the packaged busprobe on the packaged simulator.
set -euo pipefail
config=$1 work=$2 expected=$3 version=$4 bindir=$5
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$work" && mkdir -p "$work"
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "package: $(basename "$deb")"

listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
if [ "$listed" != "$(sed 's|^|usr/|' "$expected" | LC_ALL=C sort)" ]; then
  fail "package files differ from the expected list (< expected, > packaged):"
  diff <(sed 's|^|usr/|' "$expected" | LC_ALL=C sort) <(echo "$listed") || true
fi
[ "$(dpkg-deb -f "$deb" Package)" = vbx-tools ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6: $(dpkg-deb -f "$deb" Depends)"

# Unpacked anywhere, the packaged programs find their libraries and boards.
dpkg-deb -x "$deb" "$work/root"
out=$(printf '0\n' | "$work/root/usr/$bindir/vbxsim" -- "$work/root/usr/$bindir/busprobe" 2>&1) || fail "packaged busprobe: $out"
grep -qx 'This is BUSPROBE for a VE917' <<<"$out" || fail "packaged busprobe printed: $out"
[ $status -eq 0 ] && echo "$(wc -l <<<"$listed") files as expected; packaged busprobe starts"
exit $status
