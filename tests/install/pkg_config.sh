#!/usr/bin/env bash
# pkg_config.sh PREFIX LIBDIR STAND_IN_DIR INCLUDEDIR SOURCE WORK CXX CXXFLAGS BINDIR
#               "STAND_IN..." NAME...
# Each .pc file of the installed tree, of our libraries (NAME) and of the
# stand-ins (STAND_IN, in their own folder), gives the installed headers and
# its library; the consumer program then builds with nothing but what
# pkg-config says for io_vbx (vbx_error comes through Requires) and runs on
# the installed simulator.
set -euo pipefail
prefix=$1 libdir=$2 stand_in_dir=$3 includedir=$4 source=$5 work=$6 cxx=$7 cxxflags=$8 bindir=$9
stand_ins=${10}
shift 10
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_PATH
status=0

for name in "$@" $stand_ins; do
  flags=$(pkg-config --cflags --libs "$name" 2>&1) || { echo "FAIL: $name: $flags"; status=1; continue; }
  dir=$libdir
  [[ " $stand_ins " != *" $name "* ]] || dir=$stand_in_dir
  for want in "-I$prefix/$includedir" "-L$prefix/$dir" "-l$name"; do
    [[ " $flags " == *" $want "* ]] || { echo "FAIL: $name: '$flags' lacks $want"; status=1; }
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
