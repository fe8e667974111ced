#!/usr/bin/env bash
# debian_package.sh CPACK_CONFIG WORK EXPECTED_LIST VERSION BINDIR LIBDIR STAND_IN_DIR "STAND_IN..."
# Builds the Debian packages with CPack, without a warning, and checks them:
# together they hold the installed tree's files (under /usr); vbx-tools holds
# the programs and our libraries and nothing of the simulator. Unpacked
# alone, the tools package's busprobe finds our libraries in it and the
# stand-ins' names (STAND_IN) nowhere: on a board they are the board's own
# libraries. With the simulator package unpacked beside it, the packaged
# vbxsim gives busprobe the stand-ins and busprobe starts.
set -euo pipefail
config=$1 work=$2 expected=$3 version=$4 bindir=$5 libdir=$6 stand_in_dir=$7 stand_ins=$8
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$work" && mkdir -p "$work"
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
if grep -qi 'warning' "$work/cpack.log"; then
  fail "cpack warns:"; grep -i -A3 'warning' "$work/cpack.log"
fi
deb() { echo "$work/$1_${version}_amd64.deb"; }
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||'; }

listed=$(for p in vbx-tools vbx-simulator vbx-dev; do files "$(deb $p)"; done | LC_ALL=C sort)
if [ "$listed" != "$(sed 's|^|usr/|' "$expected" | LC_ALL=C sort)" ]; then
  fail "packaged files differ from the expected list (< expected, > packaged):"
  diff <(sed 's|^|usr/|' "$expected" | LC_ALL=C sort) <(echo "$listed") || true
fi
tools=$(deb vbx-tools)
for p in vbx-tools vbx-simulator vbx-dev; do
  [ "$(dpkg-deb -f "$(deb $p)" Version)" = "$version" ] || fail "$p version $(dpkg-deb -f "$(deb $p)" Version)"
done
dpkg-deb -f "$tools" Depends | grep -q 'libc6' || fail "vbx-tools Depends does not name libc6"
dpkg-deb -f "$tools" Depends | grep -q 'vbx' && fail "vbx-tools depends on $(dpkg-deb -f "$tools" Depends)"
dpkg-deb -f "$(deb vbx-simulator)" Depends | grep -q "vbx-tools (= $version)" ||
  fail "vbx-simulator does not depend on vbx-tools (= $version)"
grep -E "usr/$bindir/vbxsim|/libvbxsim\.|usr/$stand_in_dir/|\.h$|\.pc$|/cmake/" <(files "$tools") &&
  fail "vbx-tools holds the files above, which belong to the simulator or -dev"

# The tools package alone: our libraries from it, the stand-ins' names from
# the system only (this machine has none).
dpkg-deb -x "$tools" "$work/tools"
busprobe=$work/tools/usr/$bindir/busprobe
echo "readelf -d busprobe:"
readelf -d "$busprobe" | grep -E '(NEEDED|RUNPATH|RPATH)'
readelf -d "$busprobe" | grep -q "$stand_in_dir" && fail "busprobe's run path names $stand_in_dir"
alone=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$busprobe")
echo "ldd busprobe, tools package alone:"
grep -E 'vbx|kbdquery|QXDebug' <<<"$alone"
# The stand-ins' names among what busprobe needs.
needed=$(readelf -d "$busprobe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
board_libs=$(for lib in $stand_ins; do grep -x "lib$lib\.so\.[0-9]*" <<<"$needed" || true; done)
[ -n "$board_libs" ] || [ -z "$stand_ins" ] || fail "busprobe needs none of the stand-ins' names: $needed"
for lib in $board_libs; do
  grep -qx "[[:space:]]*$lib => not found" <<<"$alone" ||
    fail "alone, busprobe finds $lib other than from the system: $(grep "$lib" <<<"$alone")"
done
grep -q "libio_vbx.so.1 => $work/tools/usr/$bindir/../$libdir/libio_vbx.so.1" <<<"$alone" ||
  fail "alone, busprobe does not find libio_vbx in the package"

# With the simulator package: the stand-ins through vbxsim, and busprobe starts.
dpkg-deb -x "$(deb vbx-simulator)" "$work/tools"
under_sim=$(env -u LD_LIBRARY_PATH "$work/tools/usr/$bindir/vbxsim" -- ldd "$busprobe")
echo "ldd busprobe under the packaged vbxsim:"
grep -E 'vbx|kbdquery|QXDebug' <<<"$under_sim"
for lib in $board_libs; do
  grep -q "$lib => $work/tools/usr/$stand_in_dir/$lib " <<<"$under_sim" ||
    fail "under vbxsim, busprobe does not find $lib in $stand_in_dir"
done
out=$(printf '0\n' | "$work/tools/usr/$bindir/vbxsim" -- "$busprobe" 2>&1) || fail "packaged busprobe: $out"
grep -qx 'This is BUSPROBE for a VE917' <<<"$out" || fail "packaged busprobe printed: $out"
[ $status -eq 0 ] && echo "$(wc -l <<<"$listed") files in three packages as expected; packaged busprobe starts"
exit $status
