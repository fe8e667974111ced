#!/usr/bin/env bash
# consumer.sh CMAKE PREFIX SOURCE WORK CXX CXXFLAGS LDFLAGS BINDIR [STAND_IN_DIR]
# Builds the consumer project against the installed tree with
# find_package(vbx), then runs it on the installed simulator (it reads the
# default board's control register 0x211, 0x24) and without a driver (it
# prints libio_vbx's code for the missing node through libvbx_error).
# With the stand-ins (STAND_IN_DIR), a second program that opens the VME
# library must have no run path into their folder.
set -euo pipefail
cmake=$1 prefix=$2 source=$3 work=$4 cxx=$5 cxxflags=$6 ldflags=$7 bindir=$8 stand_in_dir=${9:-}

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

# A consumer of the board's VME library gets no run path into the stand-ins'
# folder: it loads them under vbxsim, and the board's own library elsewhere.
[ -z "$stand_in_dir" ] && exit 0
[ -x "$work/open_vme" ] || { echo "FAIL: vbx::vme_vbx was not offered"; exit 1; }
runpath=$(readelf -d "$work/open_vme" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
if grep -q "$stand_in_dir" <<<"$runpath"; then
  echo "FAIL: open_vme's run path names $stand_in_dir: $runpath"
  exit 1
fi
out=$("$prefix/$bindir/vbxsim" -- "$work/open_vme")
[ "$out" = "VME_Open: done" ] || { echo "FAIL: open_vme on the simulator: '$out'"; exit 1; }
alone=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$work/open_vme" | grep 'libvme_vbx' || true)
grep -q "libvme_vbx.so.1 => not found" <<<"$alone" ||
  { echo "FAIL: outside vbxsim open_vme finds '$alone'"; exit 1; }
echo "open_vme: run path '$runpath'; under vbxsim 'VME_Open: done'; alone: $alone"
