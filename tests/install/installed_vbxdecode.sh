#!/usr/bin/env bash
# installed_vbxdecode.sh PREFIX BINDIR DATADIR
# The installed vbxdecode, found on PATH as a user types it: under the
# installed simulator it reads the installed VE917 example board, and the
# same board with DMA controller 0 in direct mode, through its private board
# program; outside the simulator, with no library search path and nothing
# preloaded, the board program cannot start (the VME library's stand-in is
# the simulator's), and diff compares the two documents all the same.
set -euo pipefail
prefix=$1 bindir=$2 datadir=$3
export PATH="$prefix/$bindir:$PATH"
boards="$prefix/$datadir/vbx/boards"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
bare() { env -u LD_LIBRARY_PATH -u LD_PRELOAD "$@"; }

[ "$(command -v vbxdecode)" = "$prefix/$bindir/vbxdecode" ] || { echo "FAIL: vbxdecode is not the installed one"; exit 1; }

# dctl0 = 0x00825406: direct mode, among other fields.
sed 's/^\[tsi148\]$/[tsi148]\n0x500 = 0x00825406/' "$boards/ve917.toml" >"$work/direct.toml"
grep -q '^0x500 = 0x00825406$' "$work/direct.toml" || { echo "FAIL: no [tsi148] in ve917.toml"; exit 1; }
vbxsim --board "$boards/ve917.toml" -- vbxdecode --format json --output "$work/a.json" ||
  fail "vbxdecode under the installed vbxsim failed"
vbxsim --board "$work/direct.toml" -- vbxdecode --format json >"$work/b.json" ||
  fail "vbxdecode under the installed vbxsim failed on the changed board"

set +e
board=$(bare vbxdecode --page misc 2>&1)
board_rc=$?
changed=$(bare vbxdecode diff "$work/a.json" "$work/b.json" 2>&1)
changed_rc=$?
same=$(bare vbxdecode diff "$work/a.json" "$work/a.json" 2>&1)
same_rc=$?
set -e
echo "outside vbxsim, vbxdecode --page misc: status $board_rc: $board"
# The loader's refusal, as the user would see it.
[ $board_rc -ne 0 ] && grep -q 'libvme_vbx' <<<"$board" ||
  fail "outside vbxsim the board program started, so diff's run proves nothing"
[ $changed_rc -eq 1 ] || fail "diff of the two boards: status $changed_rc: $changed"
grep -qx 'dma dctl0 DMA mode: Linked list -> Direct' <<<"$changed" ||
  fail "diff of the two boards printed: $changed"
[ $same_rc -eq 0 ] && [ -z "$same" ] || fail "diff of one document with itself: status $same_rc: $same"
[ $status -eq 0 ] && echo "installed vbxdecode: reads under vbxsim; diff outside it: $changed_rc, $(wc -l <<<"$changed") lines"
exit $status
