#!/usr/bin/env bash
# pkg_config.sh PREFIX LIBDIR INCLUDEDIR SOURCE WORK CXX CXXFLAGS BINDIR NAME...
# Each NAME.pc of the installed tree gives the installed headers and its
# library; the consumer program then builds with nothing but what
# pkg-config says for io_vbx (vbx_error comes through Requires) and runs on
# the installed simulator.
set -euo pipefail
prefix=$1 libdir=$2 includedir=$3 source=$4 work=$5 cxx=$6 cxxflags=$7 bindir=$8
shift 8
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_PATH
status=0

for name in "$@"; do
  flags=$(pkg-config --cflags --libs "$name" 2>&1) || { echo "FAIL: $name: $flags"; status=1; continue; }
  for want in "-I$prefix/$includedir" "-L$prefix/$libdir" "-l$name"; do
    grep -qw -- "$want" <<<"$flags" || { echo "FAIL: $name: '$flags' lacks $want"; status=1; }
  done
  [ "$(pkg-config --modversion "$name")" != "" ] || { echo "FAIL: $name has no version"; status=1; }
  echo "$name: $flags"
done
[ $status -eq 0 ] || exit $status

rm -rf "$work" && mkdir -p "$work"
# shellcheck disable=SC2046,SC2086
"$cxx" $cxxflags -o "$work/read_port" "$source" $(pkg-config --cflags --libs io_vbx) \
  -Wl,-rpath,"$prefix/$libdir"
out=$("$prefix/$bindir/vbxsim" -- "$work/read_port")
[ "$out" = "port 0x211 = 0x24" ] || { echo "FAIL: built with pkg-config, on the simulator: '$out'"; exit 1; }
echo "built with pkg-config and ran: $out"
