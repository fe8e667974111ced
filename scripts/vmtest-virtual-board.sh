# shellcheck shell=bash disable=SC2154  # the variables named below are scripts/vmtest's
# The virtual-board phase of scripts/vmtest (sourced by it; uses its
# phase, limited, say, work, kroot, release, drivers and qemu).
#
# For each example board, vbxsim serves the board to a guest as a PCI
# device (QEMU's multi-process proxy); inside, our io_vbx driver, the VME
# access library built for the virtual board, busprobe (every read-only
# page, window 0's editor, the register editor, self-addressing, from the
# scripts in tests/vm/virtual_board), vbxdecode and vbxsnapshot run on it.
# The guest's programs and that library are an install tree (components
# tools and virtual_board, prefix /vbx), and the programs get the library
# through LD_LIBRARY_PATH as a user's guest does.
# The host then runs the same sessions under the preloaded simulator on the
# board the guest's first vbxsnapshot found, and every output must be the
# same byte for byte. Only the snapshot's "# When:" line, the time it was
# taken, is left out of the comparison. That first snapshot must hold the
# example's bridge registers, but for the configuration words the guest's
# firmware and kernel write (so that a fault of every read alike does not
# pass unseen). The board's ports, CMOS and
# firmware are the guest machine's (the virtual board is the bridge alone),
# which is why the host's board is the guest's snapshot, not the example.
# Each guest is started by the by-hand command of the README's section on
# the virtual board, as a reader runs it: only its placeholders are filled
# in and the second serial port it names is added, so that a command the
# README gets wrong fails here.

vb_boards=(ve917 vo717)
# Of the build tree, beside the installed programs.
vb_test_programs=(tests/vm/mmio_cost)
vb_outputs=(snapshot.toml busprobe-pages.txt busprobe-window0.txt busprobe-editor.txt
  busprobe-selfaddr.txt vbxdecode.txt vbxdecode.json snapshot-end.toml)

vb_readme_section="A virtual board in a QEMU guest"

# vb_readme_commands: the commands of the fenced block of the README's
# section on the virtual board that holds the by-hand `vbxsim serve`, one
# a line (continued lines joined); nothing when the section has none.
vb_readme_commands() {
  awk -v title="## $vb_readme_section" '
    /^## / { on = ($0 == title) }
    on && /^```/ {
      if (fence && serve) printf "%s", block
      fence = !fence; block = ""; serve = 0; command = ""
      next
    }
    on && fence {
      line = $0
      continued = sub(/[ ]*\\$/, " ", line)
      command = command line
      if (continued) next
      if (command ~ /^build\/default\/sim\/vbxsim serve /) serve = 1
      block = block command "\n"; command = ""
    }' README.md
}

# vb_fill TEXT WORD VALUE: TEXT with its one word WORD replaced by VALUE,
# quoted for the shell; status 1 when WORD is not there exactly once.
vb_fill() {
  local text=" $1 " word=" $2 " rest
  rest=${text#*"$word"}
  [ "$rest" != "$text" ] && [ "${rest#*"$word"}" = "$rest" ] || return 1
  text=${text/"$word"/ $(printf '%q' "$3") }
  text=${text# }
  printf '%s\n' "${text% }"
}

# vb_readme_serve: sets vb_build (the commands of the block before the
# serve command, which build what it runs) and vb_serve (that command);
# status 1, with one line naming the section, when the README has no such
# command or the command lacks one of its placeholders.
vb_readme_serve() {
  local -a commands
  local command word where="README.md's section \"$vb_readme_section\""
  mapfile -t commands < <(vb_readme_commands)
  vb_build=() vb_serve=""
  for command in "${commands[@]}"; do
    if [[ $command == 'build/default/sim/vbxsim serve '* ]]; then
      vb_serve=$command
      break
    fi
    vb_build+=("$command")
  done
  [ -n "$vb_serve" ] || {
    say "virtual board: FAILED, $where has no by-hand command 'build/default/sim/vbxsim serve'"
    return 1
  }
  for word in BIOS VMLINUZ INITRAMFS sim/boards/vo717.toml qemu-system-x86_64; do
    vb_fill "$vb_serve" "$word" x >/dev/null || {
      say "virtual board: FAILED, the by-hand 'vbxsim serve' command of $where lacks '$word'"
      return 1
    }
  done
}

# vb_serve_command BOARD: the README's serve command for BOARD's guest, with
# the serial port that takes the guest's outputs.
vb_serve_command() {
  local dir=$vb/$1 command=$vb_serve
  command=$(vb_fill "$command" BIOS "$vb_bios")
  command=$(vb_fill "$command" VMLINUZ "$kroot/boot/vmlinuz-$release")
  command=$(vb_fill "$command" INITRAMFS "$dir/initramfs.cpio")
  command=$(vb_fill "$command" sim/boards/vo717.toml "sim/boards/$1.toml")
  command=$(vb_fill "$command" qemu-system-x86_64 "$qemu")
  printf '%s -serial mon:stdio -serial file:%q\n' "$command" "$dir/outputs.b64"
}

# vb_firmware BOARD: SeaBIOS with BOARD's identification structure (its
# [firmware] id) where scripts/vmtest puts the VO717's.
vb_firmware() {
  local board=$1 id bytes="" n offset
  id=$(grep -E '^id = ' "sim/boards/$board.toml" | grep -oE '[0-9]+')
  for n in $id; do bytes+=$(printf '\\x%02x' "$n"); done
  vb_bios=$vb/$board/bios.bin
  cp /usr/share/seabios/bios.bin "$vb_bios"
  offset=$(grep -obUa 'No bootable device' "$vb_bios" | head -n 1 | cut -d: -f1)
  printf '\x24\x5a\x49\x56\x4f\x5a\x41\x56'"$bytes" |
    dd of="$vb_bios" bs=1 seek="$offset" conv=notrunc status=none
}

# vb_uio_modules SERIES: the kernel's uio.ko and uio_pci_generic.ko, taken
# once from its image package (the kernel's cache keeps no modules) into
# $kroot/uio; status 1 when the kernel has none.
vb_uio_modules() {
  local dest=$kroot/uio debs=$work/$1/uio-debs
  [ -f "$dest/.complete" ] && return 0
  rm -rf "$debs" "$dest"
  mkdir -p "$debs" "$dest"
  (cd "$debs" && APT_CONFIG=$cache/apt/$1/apt.conf limited apt-get -q download \
    "linux-image-$release") >"$debs/log" 2>&1 &&
    limited dpkg-deb -x "$debs"/linux-image-*.deb "$debs/root" || {
    say "virtual board: cannot take the uio modules from linux-image-$release"
    return 1
  }
  find "$debs/root" \( -name 'uio.ko*' -o -name 'uio_pci_generic.ko*' \) -exec cp {} "$dest/" \;
  rm -rf "$debs"
  [ -n "$(ls "$dest")" ] || return 1
  touch "$dest/.complete"
}

# vb_elf_files: every ELF file of the install tree (programs, the board
# program in libexec, libraries).
vb_elf_files() {
  local f
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f")" = $'\x7fELF' ] && echo "$f"
  done < <(find "$vb_stage/vbx" -type f -print0)
}

# vb_initramfs BOARD: busybox, io_vbx, the install tree in /vbx with the
# system's libraries its ELF files need, the test programs of the build.
# No stand-in: each program that takes libvme_vbx takes the virtual board's.
# The kernel's uio modules where it has them.
vb_initramfs() {
  local rootfs=$vb/$1/rootfs applet binary lib elf
  mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,vbx/bin,vbx/modules,vbx/scripts}
  cp /bin/busybox "$rootfs/bin/"
  for applet in $("$rootfs/bin/busybox" --list); do
    [ -e "$rootfs/bin/$applet" ] || ln -s busybox "$rootfs/bin/$applet"
  done
  cp "$drivers"/io_vbx/io_vbx.ko "$rootfs/vbx/modules/"
  cp "$kroot"/uio/uio*.ko* "$rootfs/vbx/modules/" 2>/dev/null || true
  cp -a "$vb_stage/vbx/." "$rootfs/vbx/"
  mapfile -t elf < <(vb_elf_files)
  for binary in "${elf[@]}" "${vb_test_programs[@]/#/build/default/}"; do
    [[ $binary == "$vb_stage"/* ]] || cp "$binary" "$rootfs/vbx/bin/"
    for lib in $(LD_LIBRARY_PATH=$vb_stage/vbx/$vb_virtual_dir ldd "$binary" | grep -o '/[^ ]*'); do
      [[ $lib == "$vb_stage"/* ]] && continue
      mkdir -p "$rootfs$(dirname "$lib")"
      cp -L "$lib" "$rootfs$lib"
    done
  done
  cp tests/vm/virtual_board/*.in "$rootfs/vbx/scripts/"
  cp tests/vm/virtual_board/guest.sh "$rootfs/vbx/"
  cat >"$rootfs/init" <<EOF
#!/bin/sh
export PATH=/bin LD_LIBRARY_PATH=/vbx/$vb_virtual_dir
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
sh /vbx/guest.sh
poweroff -f
EOF
  chmod +x "$rootfs/init"
  (cd "$rootfs" && find . | cpio -o -H newc --quiet) >"$vb/$1/initramfs.cpio"
}

# vb_host BOARD: the guest's sessions again, on the host, on the board the
# guest's first snapshot holds.
vb_host() {
  local dir=$vb/$1 sim=build/default/sim/vbxsim s
  mkdir -p "$dir/host"
  rm -f "$dir/host.state"
  "$sim" --board "$dir/guest/snapshot.toml" --state "$dir/host.state" \
    build/default/programs/vbxsnapshot >"$dir/host/snapshot.toml" 2>&1
  for s in pages window0 editor selfaddr; do
    "$sim" --state "$dir/host.state" build/default/busprobe/busprobe \
      <"tests/vm/virtual_board/$s.in" >"$dir/host/busprobe-$s.txt" 2>&1 && status=0 || status=$?
    echo "status $status" >>"$dir/host/busprobe-$s.txt"
  done
  "$sim" --state "$dir/host.state" build/default/programs/vbxdecode/vbxdecode \
    >"$dir/host/vbxdecode.txt" 2>&1
  "$sim" --state "$dir/host.state" build/default/programs/vbxdecode/vbxdecode --format json \
    >"$dir/host/vbxdecode.json" 2>&1
  "$sim" --state "$dir/host.state" build/default/programs/vbxsnapshot \
    >"$dir/host/snapshot-end.toml" 2>&1
}

# vb_registers FILE: the bridge registers of a snapshot, less the words a
# guest's enumeration writes.
vb_registers() {
  sed -n '/^\[tsi148\]/,/^\[/p' "$1" | grep '^0x' | grep -vE '^0x0(04|0c|10|14|3c) '
}

# vb_board BOARD: one guest run and its comparison; status 0 when every
# output is the host's and the guest's stores reached the model.
vb_board() {
  local board=$1 dir=$vb/$1 started status=0 f failed=0 served
  started=$(date +%s)
  mkdir -p "$dir/guest"
  vb_firmware "$board"
  vb_initramfs "$board"
  phase virtual
  # The console is QEMU's standard output; the README's command ends QEMU
  # when the guest powers off.
  limited bash -c "$(vb_serve_command "$board")" </dev/null >"$dir/console.log" || status=$?
  if ! grep -q 'VIRTUAL BOARD DONE' "$dir/outputs.b64" 2>/dev/null; then
    say "virtual board $board: FAILED, the guest gave no outputs (status $status); its console:"
    sed 's/\r$//' "$dir/console.log" | tail -n 20 | sed 's/^/    /'
    return 1
  fi
  sed 's/\r$//; /VIRTUAL BOARD DONE/,$d' "$dir/outputs.b64" | base64 -d | tar x -C "$dir/guest"
  # The guest's firmware holds the board's identification structure, so
  # busprobe starts on the board rather than stopping at "Board Id
  # structure not found !!", as it does on QEMU's own firmware.
  if grep -qxF "This is BUSPROBE for a ${board^^}" "$dir/guest/busprobe-pages.txt"; then
    say "virtual board $board: busprobe in the guest starts on the ${board^^}"
  else
    say "virtual board $board: FAILED, busprobe in the guest does not start on the ${board^^}:"
    grep -v '^$' "$dir/guest/busprobe-pages.txt" | head -n 5 | sed 's/^/    /'
    failed=1
  fi
  vb_host "$board"
  for f in "${vb_outputs[@]}"; do
    sed -i '/^# When: /d' "$dir/guest/$f" "$dir/host/$f"
    if cmp -s "$dir/guest/$f" "$dir/host/$f"; then
      say "virtual board $board: $f identical"
    else
      say "virtual board $board: $f DIFFERS (guest, host):"
      diff "$dir/guest/$f" "$dir/host/$f" | head -n 20 | sed 's/^/    /'
      failed=1
    fi
  done
  # The guest's first look at the bridge is the example board's, but for the
  # configuration words its firmware and kernel write as they enumerate the
  # bus (command bits, cache line and latency, BAR0, interrupt line), which
  # the host's board then takes over from the snapshot.
  if diff <(vb_registers "$dir/guest/snapshot.toml") \
    <(build/default/sim/vbxsim --board "sim/boards/$board.toml" build/default/programs/vbxsnapshot |
      vb_registers /dev/stdin) >"$dir/registers.diff"; then
    say "virtual board $board: the guest's first snapshot holds the example's bridge registers"
  else
    say "virtual board $board: FAILED, the guest's first snapshot differs from the example (guest, host):"
    sed 's/^/    /' "$dir/registers.diff" | head -n 20
    failed=1
  fi
  if grep -q '^checked [1-9]' "$dir/guest/libraries.txt" &&
    ! grep -qE 'not found|error while loading' "$dir/guest/libraries.txt"; then
    say "virtual board $board: every ELF file of the install finds its libraries" \
      "($(tail -n 1 "$dir/guest/libraries.txt"))"
  else
    say "virtual board $board: FAILED, libraries missing in the guest:"
    head -n 20 "$dir/guest/libraries.txt" | sed 's/^/    /'
    failed=1
  fi
  # The register editor's stores reached the model through MMIO and the
  # access rules: devi_veni (read-only) kept, otsal0 changed, as the guest's
  # last snapshot reads them back from the model.
  served=$(vb_registers "$dir/guest/snapshot-end.toml")
  if grep -q '^0x000 = 0x014810e3' <<<"$served" && grep -q '^0x104 = 0x80010000' <<<"$served"; then
    say "virtual board $board: the guest's stores reached the model (devi_veni kept, otsal0 set)"
  else
    say "virtual board $board: FAILED, the served board does not hold the guest's stores"
    failed=1
  fi
  # The bridge's interrupt as the guest reads it in configuration space:
  # the Interrupt Status bit follows the level that the acknowledge of the
  # first vector of the board's list (130 on both) set.
  if [ "$(paste -sd, "$dir/guest/intx.txt")" = "clear 0,vector 130,acknowledged 1,cleared 0" ]; then
    say "virtual board $board: the guest's Interrupt Status bit follows the bridge's line" \
      "($(paste -sd, "$dir/guest/intx.txt"))"
  else
    say "virtual board $board: FAILED, the Interrupt Status bit: $(paste -sd, "$dir/guest/intx.txt")"
    failed=1
  fi
  if [ -f "$kroot/uio/.complete" ]; then
    if grep -q '^uio' "$dir/guest/uio.txt"; then
      say "virtual board $board: uio_pci_generic takes the bridge ($(cat "$dir/guest/uio.txt"))"
    else
      say "virtual board $board: FAILED, uio_pci_generic: $(head -c 300 "$dir/guest/uio.txt")"
      failed=1
    fi
  fi
  if grep -q '0x314' "$dir/guest/interrupts.txt"; then
    say "virtual board $board: interrupt waits say the virtual board cannot deliver interrupts"
  else
    say "virtual board $board: FAILED, interrupt waits: $(head -c 300 "$dir/guest/interrupts.txt")"
    failed=1
  fi
  if grep -E 'BUG|Oops|WARNING|general protection' "$dir/console.log"; then
    say "virtual board $board: FAILED, kernel complaints on the console"
    failed=1
  fi
  sed "s/^/vmtest: virtual board $board: /" "$dir/guest/mmio-cost.txt"
  say "virtual board $board: guest run and comparison in $(($(date +%s) - started))s"
  return $failed
}

# virtual_board SERIES: every example board on the series' kernel.
virtual_board() {
  local board failed=0 command
  vb=$work/$1/virtual-board
  vb_stage=$vb/stage
  rm -rf "$vb"
  vb_readme_serve || return 1
  phase build
  # Everything an install of the two components takes, and vbxsim; then
  # the README's own build of what its command runs.
  limited cmake --build --preset default -j6 >/dev/null || return 1
  for command in "${vb_build[@]}"; do
    limited bash -c "$command" >/dev/null || {
      say "virtual board: FAILED, the README's '$command'"
      return 1
    }
  done
  limited cmake --install build/default --component tools --prefix "$vb_stage/vbx" >/dev/null || return 1
  limited cmake --install build/default --component virtual_board --prefix "$vb_stage/vbx" >/dev/null ||
    return 1
  vb_virtual_dir=$(cd "$vb_stage/vbx" && dirname "$(find . -name 'libvme_vbx.so.*' -type l | head -n 1)")
  vb_virtual_dir=${vb_virtual_dir#./}
  [ "$vb_virtual_dir" != . ] || { say "virtual board: FAILED, the install tree holds no libvme_vbx"; return 1; }
  vb_uio_modules "$1" || true
  for board in "${vb_boards[@]}"; do
    vb_board "$board" || failed=1
  done
  return $failed
}
