#!/bin/sh
# Inside the guest of the virtual-board phase: our io_vbx driver, the
# programs with the VME access library of the virtual board, the board
# served by vbxsim on the host through QEMU's PCI proxy device. Every
# output goes into /out, which leaves the guest on the second serial port
# as a base64 tar (the console keeps the kernel's lines).
export PATH=/bin:/vbx/bin
out=/out
mkdir -p $out
insmod /vbx/modules/io_vbx.ko || echo "virtual board: io_vbx does not load"
for d in /sys/bus/pci/devices/*; do
  [ "$(cat "$d"/vendor)" = 0x10e3 ] && [ "$(cat "$d"/device)" = 0x0148 ] && bridge=$d
done
[ -n "$bridge" ] || echo "virtual board: no bridge on the PCI bus"
head -3 "$bridge"/resource >$out/resource

# Every ELF file of the install tree finds the libraries it needs (the
# loader lists them as ldd would, "not found" for a missing one).
{
  n=0
  for f in $(find /vbx/bin /vbx/libexec /vbx/lib -type f); do
    LD_TRACE_LOADED_OBJECTS=1 /lib64/ld-linux-x86-64.so.2 "$f" 2>&1 |
      grep -E 'not found|error while loading' | sed "s|^|$f: |"
    n=$((n + 1))
  done
  echo "checked $n"
} >$out/libraries.txt

# The board as the guest finds it, for the host's run; then every
# session in order, as the host repeats them on its own copy.
vbxsnapshot >$out/snapshot.toml 2>$out/snapshot.err
for s in pages window0 editor selfaddr; do
  busprobe </vbx/scripts/$s.in >$out/busprobe-$s.txt 2>&1
  echo "status $?" >>$out/busprobe-$s.txt
done
vbxdecode >$out/vbxdecode.txt 2>&1
vbxdecode --format json >$out/vbxdecode.json 2>&1
vbxsnapshot >$out/snapshot-end.toml 2>&1

# After every output the host compares: the bridge's interrupt. The
# kernel's uio_pci_generic takes the bridge where the kernel has it, and
# the status register's Interrupt Status bit (configuration byte 6, bit 3)
# follows the line: every source cleared through intc, VMEbus level 1
# enabled in inten and inteo, acknowledged through VIACK1 (the vector
# byte), cleared again. Registers from 0x100 on are byte-reversed.
if [ -f /vbx/modules/uio_pci_generic.ko ]; then
  { insmod /vbx/modules/uio.ko && insmod /vbx/modules/uio_pci_generic.ko &&
    echo "10e3 0148" >/sys/bus/pci/drivers/uio_pci_generic/new_id &&
    ls "$bridge"/uio; } >$out/uio.txt 2>&1
fi
status_bit() { echo $((0x$(od -An -tx1 -j6 -N1 "$bridge"/config | tr -d ' \n') >> 3 & 1)); }
bar0=$(head -1 "$bridge"/resource | cut -d' ' -f1)
{
  devmem $((bar0 + 0x454)) 32 0xffffffff
  echo "clear $(status_bit)"
  devmem $((bar0 + 0x448)) 32 0x02000000
  devmem $((bar0 + 0x44c)) 32 0x02000000
  echo "vector $(($(devmem $((bar0 + 0x207)) 8)))"
  echo "acknowledged $(status_bit)"
  devmem $((bar0 + 0x454)) 32 0x02000000
  echo "cleared $(status_bit)"
} >$out/intx.txt 2>&1
printf "1\n130\n1\n1\n1\n" | vme_vbx_interrupt_loop >$out/interrupts.txt 2>&1
mmio_cost "$(head -1 "$bridge"/resource | cut -d' ' -f1)" >$out/mmio-cost.txt 2>&1

stty -F /dev/ttyS1 raw -echo 2>/dev/null
echo "virtual board: outputs follow on the second serial port"
(cd $out && tar c . | base64) >/dev/ttyS1
echo "VIRTUAL BOARD DONE" >/dev/ttyS1
