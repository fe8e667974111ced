#!/usr/bin/env bash
# front_needs.sh FRONT BOARD_PROGRAM
# vbxdecode's front needs none of the board's libraries (the VME library,
# console input, contiguous buffers) and none of ours either: diff runs
# where only the C and C++ runtimes are. Its board program does need the
# VME library, which shows that the NEEDED lines are read at all.
set -euo pipefail
front=$1 board=$2
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
status=0
front_needs=$(needed "$front")
board_needs=$(needed "$board")
echo "front needs:" $front_needs
echo "board program needs:" $board_needs
lean=$(grep -E '^lib(vme_vbx|kbdquery|pbuf_vbx|io_vbx|vbx_error|QXDebug|vbx_time_stamp|vbxsim)\.so' \
  <<<"$front_needs" || true)
[ -z "$lean" ] || { echo "FAIL: the front needs" $lean; status=1; }
grep -q '^libvme_vbx\.so' <<<"$board_needs" || { echo "FAIL: the board program needs no libvme_vbx"; status=1; }
exit $status
