#!/usr/bin/env bash
# virtual_board.sh CMAKE BUILD WORK BINDIR LIBDIR VIRTUAL_DIR VERSION LIBRARY...
# The install component "virtual_board" alone puts the board's libraries for
# the guest of a virtual board (LIBRARY: vme_vbx, kbdquery, pbuf_vbx) in
# VIRTUAL_DIR and nothing else anywhere: libX.so.MAJOR -> libX.so.VERSION with
# SONAME libX.so.MAJOR, no link name, nothing in LIBDIR itself, where the
# loader would give them to every program. Its libvme_vbx is the virtual
# board's build, which reaches the bridge through libio_vbx (the stand-in
# does not need it). With the tools installed beside it, every installed
# program gets each LIBRARY it needs from VIRTUAL_DIR through
# LD_LIBRARY_PATH=VIRTUAL_DIR, as a guest's user runs it, with our libraries
# from the prefix; without that setting none of them is found (this machine
# has no board libraries).
set -euo pipefail
cmake=$1 build=$2 work=$3 bindir=$4 libdir=$5 virtual_dir=$6 version=$7
shift 7
libraries=("$@")
major=${version%%.*}
status=0
fail() { echo "FAIL: $*"; status=1; }

prefix=$work/prefix
rm -rf "$work" && mkdir -p "$work"
"$cmake" --install "$build" --component virtual_board --prefix "$prefix" >/dev/null

actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
expected=$(for l in "${libraries[@]}"; do
  printf '%s\n' "$virtual_dir/lib$l.so.$major" "$virtual_dir/lib$l.so.$version"
done | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  fail "the component installs other files (< expected, > installed):"
  diff <(echo "$expected") <(echo "$actual") || true
fi
for l in "${libraries[@]}"; do
  file=$prefix/$virtual_dir/lib$l.so.$version
  soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$l.so.$major" ] || fail "lib$l has SONAME '$soname', not lib$l.so.$major"
  [ "$(readlink "$prefix/$virtual_dir/lib$l.so.$major")" = "lib$l.so.$version" ] ||
    fail "lib$l.so.$major does not link to lib$l.so.$version"
done
readelf -d "$prefix/$virtual_dir/libvme_vbx.so.$version" | grep -q "NEEDED.*\[libio_vbx\.so\.$major\]" ||
  fail "libvme_vbx in $virtual_dir is not the virtual board's build (it needs no libio_vbx)"

"$cmake" --install "$build" --component tools --prefix "$prefix" >/dev/null
# Where ldd's lines say LIB comes from, resolved; empty when not found.
found_at() {  # LDD-OUTPUT LIB
  local path
  path=$(sed -n "s|^[[:space:]]*$2 => \(/.*\) (0x.*|\1|p" <<<"$1")
  [ -z "$path" ] || realpath "$path"
}
checked=0
for program in "$prefix/$bindir"/*; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  guest=$(env -u LD_PRELOAD LD_LIBRARY_PATH="$prefix/$virtual_dir" ldd "$program")
  alone=$(env -u LD_PRELOAD -u LD_LIBRARY_PATH ldd "$program")
  for l in "${libraries[@]}"; do
    grep -qx "lib$l.so.$major" <<<"$needed" || continue
    checked=$((checked + 1))
    [ "$(found_at "$guest" "lib$l.so.$major")" = "$(realpath "$prefix/$virtual_dir/lib$l.so.$version")" ] ||
      fail "with LD_LIBRARY_PATH, $(basename "$program") does not take lib$l from $virtual_dir: $guest"
    grep -qx "[[:space:]]*lib$l.so.$major => not found" <<<"$alone" ||
      fail "without LD_LIBRARY_PATH, $(basename "$program") finds lib$l: $(grep "lib$l" <<<"$alone")"
  done
  for ours in libio_vbx libvbx_error; do
    found=$(found_at "$guest" "$ours.so.$major")
    [ -z "$found" ] || [ "$found" = "$(realpath "$prefix/$libdir/$ours.so.$major")" ] ||
      fail "in the guest's setting, $(basename "$program") takes $ours from $found"
  done
done
[ $checked -gt 0 ] || fail "no installed program needs any of ${libraries[*]}"

[ $status -eq 0 ] && echo "${libraries[*]} in $virtual_dir alone; $checked uses by the installed programs, through LD_LIBRARY_PATH only"
exit $status
