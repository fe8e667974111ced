#!/usr/bin/env bash
# debian_package.sh CPACK_CONFIG WORK EXPECTED_LIST VERSION BINDIR LIBDIR STAND_IN_DIR "STAND_IN..."
#                   MANDIR ["VIRTUAL_DIR"]
# Builds the Debian packages with CPack, without a warning, and checks them:
# together they hold the installed tree's files (under /usr, the manual
# pages compressed) and each its copyright and changelog; vbx-tools holds
# the programs and our libraries and nothing of the simulator; vbx-dev
# needs nothing of the simulator either; the ldconfig trigger stands in for
# maintainer scripts. Unpacked
# alone, the tools package's busprobe finds our libraries in it and the
# stand-ins' names (STAND_IN) nowhere: on a board they are the board's own
# libraries; its vbxdecode's board commands end with the loader's one line
# and status 127. With the simulator package unpacked beside it, the packaged
# vbxsim gives busprobe the stand-ins and busprobe starts, and vbxdecode
# reads the board. vbx-virtual-board
# holds the board's libraries for a virtual board's guest in VIRTUAL_DIR and
# nothing the loader searches by itself; with LD_LIBRARY_PATH=VIRTUAL_DIR
# the packaged busprobe takes those it needs (STAND_IN) from there (an
# empty VIRTUAL_DIR: they are not built, nor their package). Every package
# has a summary of its own.
set -euo pipefail
config=$1 work=$2 expected=$3 version=$4 bindir=$5 libdir=$6 stand_in_dir=$7 stand_ins=$8
mandir=$9 virtual_dir=${10}
packages="vbx-tools vbx-simulator vbx-dev vbx-simulator-dev${virtual_dir:+ vbx-virtual-board}"
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$work" && mkdir -p "$work"
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
if grep -qi 'warning' "$work/cpack.log"; then
  fail "cpack warns:"; grep -i -A3 'warning' "$work/cpack.log"
fi
deb() { echo "$work/$1_${version}_amd64.deb"; }
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||'; }

# The installed tree's files under /usr, the manual pages as PAGE.gz, and
# each package's copyright and changelog; overrides where lintian needs one.
packaged_list() {
  sed -e 's|^|usr/|' -e "s|^\(usr/$mandir/.*\)\$|\1.gz|" "$expected"
  for p in $packages; do
    echo "usr/share/doc/$p/copyright"
    echo "usr/share/doc/$p/changelog.gz"
  done
  echo usr/share/lintian/overrides/vbx-tools
  echo usr/share/lintian/overrides/vbx-simulator
}
listed=$(for p in $packages; do files "$(deb $p)"; done | LC_ALL=C sort)
if [ "$listed" != "$(packaged_list | LC_ALL=C sort)" ]; then
  fail "packaged files differ from the expected list (< expected, > packaged):"
  diff <(packaged_list | LC_ALL=C sort) <(echo "$listed") || true
fi
tools=$(deb vbx-tools)
# A field of a package, read whole: a reader that stops early (grep -q,
# head) would end dpkg-deb by SIGPIPE, which leaves its work folder in TMPDIR.
field() { local value; value=$(dpkg-deb -f "$(deb "$1")" "$2"); printf '%s\n' "$value"; }
depends() { field "$1" Depends; }
for p in $packages; do
  [ "$(dpkg-deb -f "$(deb $p)" Version)" = "$version" ] || fail "$p version $(dpkg-deb -f "$(deb $p)" Version)"
  zcat <(dpkg-deb --fsys-tarfile "$(deb $p)" | tar -xO "./usr/share/doc/$p/changelog.gz") |
    sed -n 1p | grep -qx "vbx ($version) unstable; urgency=medium" || fail "$p: changelog is not of $version"
done
depends vbx-tools | grep -q 'libc6' || fail "vbx-tools Depends does not name libc6"
depends vbx-tools | grep -q 'vbx' && fail "vbx-tools depends on $(depends vbx-tools)"
depends vbx-simulator | grep -q "vbx-tools (= $version)" ||
  fail "vbx-simulator does not depend on vbx-tools (= $version)"
depends vbx-simulator | grep -q "libtomlplusplus3" || fail "vbx-simulator does not depend on libtomlplusplus3"
[ "$(depends vbx-dev)" = "vbx-tools (= $version)" ] || fail "vbx-dev depends on $(depends vbx-dev)"
summaries=$(for p in $packages; do field "$p" Description | sed -n 1p; done)
[ "$(sort -u <<<"$summaries" | wc -l)" -eq "$(wc -w <<<"$packages")" ] ||
  fail "packages share a summary: $summaries"
# A board installs the tools and the build files without the simulator.
plan=$(apt-get install -s "$tools" "$(deb vbx-dev)" 2>&1) || fail "apt-get cannot install vbx-tools and vbx-dev: $plan"
grep -q '^Inst vbx-dev ' <<<"$plan" || fail "apt-get would not install vbx-dev: $plan"
grep -q 'vbx-simulator' <<<"$plan" && fail "vbx-dev brings the simulator: $plan"
grep -E "usr/$bindir/vbxsim|/libvbxsim\.|usr/$stand_in_dir/|\.h$|\.pc$|/cmake/" <(files "$tools") &&
  fail "vbx-tools holds the files above, which belong to the simulator or -dev"
grep -E "vbxsim|usr/$stand_in_dir/|/(vme_vbx|kbdquery|pbuf_vbx)\.pc$" <(files "$(deb vbx-dev)") &&
  fail "vbx-dev holds the files above, which belong to vbx-simulator-dev"
# The libraries' packages: no ldconfig in maintainer scripts, the trigger.
for p in vbx-tools vbx-simulator; do
  control=$(dpkg-deb --ctrl-tarfile "$(deb $p)" | tar -t)
  grep -qE 'postinst|postrm' <<<"$control" && fail "$p has maintainer scripts: $control"
  [ "$(dpkg-deb --ctrl-tarfile "$(deb $p)" | tar -xO ./triggers)" = "activate-noawait ldconfig" ] ||
    fail "$p has no ldconfig trigger"
done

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
# A board command of the tools package alone, off the board: the loader's
# one line naming a missing library of the board's, status 127.
if [ -n "$board_libs" ]; then
  off_board=0
  out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD "$work/tools/usr/$bindir/vbxdecode" --page list 2>&1) ||
    off_board=$?
  { [ "$off_board" -eq 127 ] && [ "$(wc -l <<<"$out")" -eq 1 ] &&
    grep -qE "($(paste -sd'|' <<<"$board_libs")): cannot open shared object file" <<<"$out"; } ||
    fail "packaged vbxdecode --page list off the board: status $off_board: $out"
fi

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
# vbxdecode through its private board program, and its diff with nothing
# of the board's libraries to be found.
vbxdecode=$work/tools/usr/$bindir/vbxdecode
"$work/tools/usr/$bindir/vbxsim" -- "$vbxdecode" --format json --output "$work/ve917.json" ||
  fail "packaged vbxdecode failed under the packaged vbxsim"
out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD "$vbxdecode" diff "$work/ve917.json" "$work/ve917.json" 2>&1) ||
  fail "packaged vbxdecode diff: $out"

# A guest's packages: the tools and the virtual board's libraries, which
# need nothing but them and the system, lie in their own folder alone, in
# no folder of the loader's (no ldconfig, no trigger), and are what the
# packaged busprobe takes through LD_LIBRARY_PATH.
if [ -n "$virtual_dir" ]; then
  virtual=$(deb vbx-virtual-board)
  depends vbx-virtual-board | grep -q "^vbx-tools (= $version)" ||
    fail "vbx-virtual-board does not depend on vbx-tools (= $version): $(depends vbx-virtual-board)"
  grep -vE "^usr/$virtual_dir/|^usr/share/doc/" <(files "$virtual") &&
    fail "vbx-virtual-board holds the files above, outside $virtual_dir"
  dpkg-deb --ctrl-tarfile "$virtual" | tar -t | grep -E 'postinst|postrm|triggers' &&
    fail "vbx-virtual-board has the maintainer scripts or trigger above"
  dpkg-deb -x "$virtual" "$work/guest"
  dpkg-deb -x "$tools" "$work/guest"
  guest=$(env -u LD_PRELOAD LD_LIBRARY_PATH="$work/guest/usr/$virtual_dir" ldd "$work/guest/usr/$bindir/busprobe")
  echo "ldd busprobe, tools and virtual board packages, LD_LIBRARY_PATH=/usr/$virtual_dir:"
  grep -E 'vbx|kbdquery|QXDebug' <<<"$guest"
  for lib in $board_libs; do
    grep -q "$lib => $work/guest/usr/$virtual_dir/$lib " <<<"$guest" ||
      fail "in the guest, busprobe does not find $lib in $virtual_dir"
  done
fi

[ $status -eq 0 ] && echo "$(wc -l <<<"$listed") files in $(wc -w <<<"$packages") packages as expected; packaged busprobe starts"
exit $status
