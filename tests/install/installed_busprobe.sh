#!/usr/bin/env bash
# installed_busprobe.sh PREFIX BINDIR DATADIR MANDIR
# The installed simulator starts the installed busprobe, found on PATH as a
# user types it, on the built-in default board, on the installed VO717
# example board, on the example description of vbxsim(1) and on a snapshot
# that the installed vbxsnapshot takes of the VO717; vbxsim --help names the
# installed boards' folder.
set -euo pipefail
prefix=$1 bindir=$2 datadir=$3 mandir=$4
export PATH="$prefix/$bindir:$PATH"
boards="$prefix/$datadir/vbx/boards"
status=0

# The whole output of a start on a supported board and the choice 0.
check_start() {  # BOARD BOARD-ID VBXSIM-ARGS...
  local board=$1 id=$2 out rc expected
  shift 2
  set +e
  out=$(printf '0\n' | vbxsim "$@" -- busprobe 2>&1)
  rc=$?
  set -e
  expected="$(printf '%s\n' "Searching for Board Id Structure" "Board ID table found" \
    "Board Id Structure Version:1" "Board Type:2" "Board Id:$id" "" "" "" \
    "This is BUSPROBE for a $board" "=======================================" "" \
    "Select an option:" \
    "   1 Help                        2 Decode VME registers" \
    "   3 Decode PCI registers        4 Show special registers" \
    "   5 Toggle SYSRESET bit         6 Modify a register" \
    "   7 Test self addressing" "   0 Quit")
Your choice: "
  if [ $rc -ne 0 ] || [ "$out" != "$expected" ]; then
    echo "FAIL: busprobe on the $board, status $rc (< expected, > printed):"
    diff <(echo "$expected") <(echo "$out") || true
    status=1
  else
    echo "busprobe on the installed simulator: This is BUSPROBE for a $board"
  fi
}

[ "$(command -v vbxsim)" = "$prefix/$bindir/vbxsim" ] || { echo "FAIL: vbxsim is not the installed one"; exit 1; }
check_start VE917 31,0
check_start VO717 28,0 --board "$boards/vo717.toml"

# The example that follows "An example" in the manual page, unescaped.
example=$(mktemp --suffix=.toml)
trap 'rm -f "$example"' EXIT
awk '/^An example/ { on = 1 } on && /^\.EE/ { exit } on && text { print } on && /^\.EX/ { text = 1 }' \
  "$prefix/$mandir/man1/vbxsim.1" | sed 's/\\-/-/g' >"$example"
check_start VO717 28,0 --board "$example"

snapshot=$(mktemp -d)
trap 'rm -f "$example"; rm -rf "$snapshot"' EXIT
vbxsim --board "$boards/vo717.toml" -- vbxsnapshot "$snapshot/vo717.toml" ||
  { echo "FAIL: the installed vbxsnapshot failed"; status=1; }
check_start VO717 28,0 --board "$snapshot/vo717.toml"

help=$(vbxsim --help)
grep -qx "  $(cd "$boards" && pwd -P)" <<<"$help" || { echo "FAIL: vbxsim --help does not name $boards:"; echo "$help"; status=1; }
exit $status
