#!/bin/sh
# The tests of the guest, run by its /init: loads the drivers, runs the
# driver tests, the request probes, busprobe and pbuf_vbx_bpa_test on the
# real drivers, loads and unloads the drivers 100 times with programs dying
# in between, checks the kernel log, unloads the drivers, and ends with the line
# "N passed, N failed". /vbx/board_id holds the physical address and the
# bytes of the board identification structure that the harness wrote into
# the firmware image.
bin=/vbx/bin
modules=/vbx/modules
passed=0
failed=0
out=/tmp/out

# check NAME COMMAND...: one test, passed when the command (a program or
# a function of this script) succeeds; what it printed follows its line.
check() {
  name=$1
  shift
  if "$@" >$out 2>&1; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
  sed 's/^/    /' $out
}

load() { insmod $modules/io_vbx.ko && insmod $modules/pbuf_vbx.ko; }
unload() { rmmod pbuf_vbx && rmmod io_vbx; }
attribute() { cat /sys/class/misc/$1/$2; }
nothing_held() { [ "$(attribute io_vbx links)" = 0 ] && [ "$(attribute pbuf_vbx buffers)" = 0 ]; }

node_is_roots() {
  echo "$1: $(stat -c 'mode %a, owner %u, group %g' "$1")"
  [ "$(stat -c '%a %u %g' "$1")" = "600 0 0" ]
}
nodes_are_roots() { node_is_roots /dev/io_vbx && node_is_roots /dev/pbuf_vbx; }

# The gtest program: each test counts, and a crash counts as one more.
run_gtest() {
  "$bin/vm_driver_test" --gtest_color=no >$out 2>&1
  status=$?
  cat $out
  ok=$(grep -c '^\[       OK \]' $out)
  bad=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' $out)
  passed=$((passed + ok))
  failed=$((failed + bad))
  if [ $status -gt 1 ] || { [ $status -ne 0 ] && [ "$bad" = 0 ]; }; then
    failed=$((failed + 1))
    echo "FAIL vm_driver_test ended with status $status"
  fi
}

# busprobe finds the structure through /dev/io_vbx, names the board, and
# stops where the VME library finds no bridge.
busprobe_finds_the_board() {
  "$bin/busprobe" </dev/null >/tmp/busprobe.out 2>&1
  status=$?
  echo "busprobe ended with status $status, printing:"
  cat /tmp/busprobe.out
  echo "(end of busprobe's output)"
  [ $status -eq 255 ] && diff /vbx/busprobe.expected /tmp/busprobe.out
}

# The structure the harness wrote sits at its address after the boot.
structure_survives_boot() {
  read -r address bytes </vbx/board_id
  seen=$(dd if=/dev/mem bs=1 skip=$((address)) count=12 2>/dev/null | od -An -tx1 | tr -d ' \n')
  echo "at $address: $seen (written: $bytes)"
  [ "$seen" = "$bytes" ]
}

# pbuf_vbx_bpa_test with its defaults; while it waits for return, its test
# data and counting words are read at the physical addresses it printed.
bpa_test_data_at_its_physical_addresses() {
  rm -f /tmp/bpa.in
  mkfifo /tmp/bpa.in
  "$bin/pbuf_vbx_bpa_test" </tmp/bpa.in >/tmp/bpa.out 2>&1 &
  pid=$!
  exec 3>/tmp/bpa.in
  printf '\n\n\n\n\n\n\n' >&3
  tries=0
  until grep -q 'Press <return>' /tmp/bpa.out || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  cat /tmp/bpa.out
  first=$(sed -n 's/^Physical address = //p' /tmp/bpa.out | sed -n 1p)
  second=$(sed -n 's/^Physical address = //p' /tmp/bpa.out | sed -n 2p)
  result=0
  "$bin/vm_tool" words "${first:-0}" 10 0x11223300 || result=1
  "$bin/vm_tool" words "${second:-0}" 16384 0 || result=1
  echo >&3
  exec 3>&-
  wait $pid || result=1
  grep -q '^handle 1 returned$' /tmp/bpa.out || result=1
  nothing_held || result=1
  return $result
}

# 100 rounds: load, a program takes handles and buffers and is killed,
# everything it held is released, unload. Free memory ends where it began
# (each round holds 2 MiB of buffers).
load_unload_rounds() {
  before=$(sed -n 's/^MemFree: *\([0-9]*\).*/\1/p' /proc/meminfo)
  round=0
  while [ $round -lt 100 ]; do
    load || { echo "load failed in round $round"; return 1; }
    "$bin/vm_tool" die || { echo "the dying program failed in round $round"; return 1; }
    nothing_held || { echo "handles or buffers left in round $round"; return 1; }
    unload || { echo "unload failed in round $round"; return 1; }
    round=$((round + 1))
  done
  after=$(sed -n 's/^MemFree: *\([0-9]*\).*/\1/p' /proc/meminfo)
  echo "$round rounds; MemFree ${before} kB before, ${after} kB after"
  [ $((before - after)) -lt 20480 ]
}

kernel_log_clean() {
  ! dmesg | grep -E 'BUG|Oops|WARNING|general protection'
}

echo "=== guest tests on $(uname -r) ==="
check "modules load" load
check "nodes are root's alone" nodes_are_roots
run_gtest
check "board identification structure survives the boot" structure_survives_boot
check "busprobe finds the board through the real driver" busprobe_finds_the_board
check "pbuf_vbx_bpa_test data at its physical addresses" bpa_test_data_at_its_physical_addresses
check "every request from a 64-bit process" "$bin/request_probe"
check "every request from a 32-bit process" "$bin/request_probe32"
check "nothing held after the programs" nothing_held
check "modules unload" unload
check "100 load and unload rounds with dying programs" load_unload_rounds
check "no kernel complaint in dmesg" kernel_log_clean
echo "$passed passed, $failed failed"
