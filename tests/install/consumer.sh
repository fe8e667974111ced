#!/usr/bin/env bash
# consumer.sh CMAKE PREFIX SOURCE WORK CXX CXXFLAGS LDFLAGS BINDIR
# Builds the consumer project against the installed tree with
# find_package(vbx), then runs it on the installed simulator (it reads the
# default board's control register 0x211, 0x24) and without a driver (it
# prints libio_vbx's code for the missing node through libvbx_error).
set -euo pipefail
cmake=$1 prefix=$2 source=$3 work=$4 cxx=$5 cxxflags=$6 ldflags=$7 bindir=$8

rm -rf "$work"
"$cmake" -S "$source" -B "$work" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
"$cmake" --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
grep -q "vbx_DIR:PATH=$prefix/" "$work/CMakeCache.txt" || { echo "FAIL: vbx not found in $prefix"; exit 1; }

out=$("$prefix/$bindir/vbxsim" -- "$work/read_port")
[ "$out" = "port 0x211 = 0x24" ] || { echo "FAIL: on the simulator: '$out'"; exit 1; }

set +e
out=$(env -u LD_PRELOAD "$work/read_port")
rc=$?
set -e
[ $rc -eq 1 ] || { echo "FAIL: without a driver the status is $rc, not 1: $out"; exit 1; }
grep -q "IO VBX library: Failed to open /dev/io_vbx" <<<"$out" || { echo "FAIL: without a driver: '$out'"; exit 1; }
echo "consumer built against $prefix: '$(tr '\n' ' ' <<<"$out")'"
