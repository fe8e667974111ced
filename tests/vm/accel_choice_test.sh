#!/usr/bin/env bash
# The accelerator scripts/vmtest chooses, with a stand-in qemu that boots
# with KVM, hangs after the real-mode setup code (as on a host whose KVM
# cannot run a guest) or cannot start KVM at all.
#   accel_choice_test.sh SCRIPTS_VMTEST
set -uo pipefail
vmtest=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/kvm" "$tmp/vmlinuz"

cat >"$tmp/qemu" <<'QEMU'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_CALLS"
for arg; do
  case $arg in file:*) console=${arg#file:} ;; esac
done
case $FAKE_QEMU in
  works) printf 'Probing EDD (edd=off to disable)... ok\r\n[    0.000000] Linux version 6.1.0\r\n' >"$console" ;;
  hangs) printf 'Probing EDD (edd=off to disable)... ok\r\n' >"$console" ;;
  fails)
    echo "qemu-system-x86_64: warning: host doesn't support requested feature" >&2
    echo "Could not access KVM kernel module: No such device" >&2
    exit 1
    ;;
esac
echo $$ >>"$FAKE_PIDS"
exec sleep 60
QEMU
chmod +x "$tmp/qemu"

failed=0
# case NAME FORCED DEVICE QEMU EXPECTED_LINE PROBES
while IFS='|' read -r name forced device fake expected probes; do
  : >"$tmp/calls"
  : >"$tmp/pids"
  started=$(date +%s)
  line=$(VBX_VMTEST_ACCEL=$forced VBX_VMTEST_KVM_DEVICE=$device VBX_VMTEST_QEMU=$tmp/qemu \
    VBX_VMTEST_LIMIT_PROBE=2 FAKE_QEMU=$fake FAKE_CALLS=$tmp/calls FAKE_PIDS=$tmp/pids \
    bash "$vmtest" --choose-accel "$tmp/vmlinuz" 2>&1)
  took=$(($(date +%s) - started))
  ran=$(grep -c -- '-accel kvm' "$tmp/calls")
  # The probe's machine is stopped once it has told.
  left=$(while read -r pid; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done <"$tmp/pids")
  if [[ $line != *"$expected"* ]] || [ "$ran" != "$probes" ] || [ $took -gt 6 ] || [ -n "$left" ]; then
    echo "FAIL $name: \"$line\", $ran probe boots, ${took}s${left:+, left running: $left} (expected \"$expected\", $probes)"
    [ -z "$left" ] || kill $left
    failed=1
  else
    echo "ok $name: $line"
  fi
done <<CASES
no device||$tmp/none|works|vmtest: accelerator tcg (no $tmp/none)|0
KVM boots the kernel||$tmp/kvm|works|vmtest: accelerator kvm (a boot with KVM printed the kernel's first console line within|1
KVM hangs after the setup code||$tmp/kvm|hangs|vmtest: accelerator tcg (a boot with KVM printed no kernel console line in 2s)|1
qemu cannot start KVM||$tmp/kvm|fails|vmtest: accelerator tcg (qemu cannot boot with KVM: Could not access KVM kernel module: No such device)|1
forced software|tcg|$tmp/kvm|works|vmtest: accelerator tcg (set by VBX_VMTEST_ACCEL)|0
forced KVM|kvm|$tmp/none|hangs|vmtest: accelerator kvm (set by VBX_VMTEST_ACCEL)|0
forced nonsense|fast|$tmp/kvm|works|vmtest: VBX_VMTEST_ACCEL is "fast", not kvm or tcg|0
CASES
exit $failed
