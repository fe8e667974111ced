#!/usr/bin/env bash
# The README's by-hand command for a virtual board, as scripts/vmtest's
# virtual-board phase takes it, checked on the host (no guest boots):
# the README as it stands gives one serve command with every placeholder
# once, and the phase fills them in for a board; a README whose command
# lacks a placeholder, or whose section has no serve command, is refused
# with one line naming the section.
#   readme_command_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The phase's functions, run in a folder holding README.md ($1).
phase() {
  local folder=$1
  shift
  (
    cd "$folder" || exit 1
    say() { echo "vmtest: $*"; }
    # shellcheck source=../../scripts/vmtest-virtual-board.sh
    source "$source_dir/scripts/vmtest-virtual-board.sh"
    vb=/guests vb_bios=/fw/bios.bin kroot=/kernels/k release=6.1.0-61-amd64 qemu=/bin/qemu
    vb_readme_serve || exit 1
    printf 'build: %s\n' "${vb_build[@]}"
    vb_serve_command ve917
  )
}

# The README as it is.
if ! out=$(phase "$source_dir" 2>&1); then
  fail "the README's command is refused: $out"
else
  serve=$(grep -v '^build: ' <<<"$out" | tr -s ' ')  # continued lines leave runs of blanks
  [[ $serve == 'build/default/sim/vbxsim serve --board sim/boards/ve917.toml -- /bin/qemu '* ]] ||
    fail "the serve command does not start vbxsim serve on the board with vmtest's qemu: $serve"
  for part in "-bios /fw/bios.bin" "-kernel /kernels/k/boot/vmlinuz-6.1.0-61-amd64" \
    "-initrd /guests/ve917/initramfs.cpio" "fd={fd}" "memory-backend-memfd" \
    "-no-reboot" "panic=-1" "-serial mon:stdio -serial file:/guests/ve917/outputs.b64"; do
    [[ $serve == *"$part"* ]] || fail "the filled command lacks '$part': $serve"
  done
  grep -qx 'build: cmake --build --preset default --target .*' <<<"$out" ||
    fail "the block has no build command before the serve command: $out"
fi

# A README whose command lacks a placeholder, and one without the command.
mkdir -p "$tmp/no-bios" "$tmp/no-serve"
sed 's/ -bios BIOS//' "$source_dir/README.md" >"$tmp/no-bios/README.md"
sed 's|^build/default/sim/vbxsim serve |build/default/sim/vbxsim |' "$source_dir/README.md" \
  >"$tmp/no-serve/README.md"
for broken in no-bios no-serve; do
  if out=$(phase "$tmp/$broken" 2>&1); then
    fail "$broken: a broken README's command is taken: $out"
  elif [ "$(wc -l <<<"$out")" -ne 1 ] || [[ $out != *'section "A virtual board in a QEMU guest"'* ]]; then
    fail "$broken: the refusal is not one line naming the section: $out"
  fi
done
[ $status -eq 0 ] && echo "the README's by-hand command fills in for a board; broken ones are refused"
exit $status
