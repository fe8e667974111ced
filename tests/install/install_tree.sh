#!/usr/bin/env bash
# install_tree.sh CMAKE BUILD PREFIX EXPECTED_LIST BINDIR LIBDIR STAND_IN_DIR SOVERSION
#                 "STAND_IN..." OURS...
# Installs the build into PREFIX (emptied first) and checks the tree: exactly
# the files of EXPECTED_LIST, each library with its SONAME, and every program
# and library finding every library it needs, ours (OURS, the names of the
# libraries this build installs in LIBDIR) inside PREFIX, not in the build.
# The stand-ins (STAND_IN, in STAND_IN_DIR) are found only by what the
# installed vbxsim starts: elsewhere their names are the board's libraries.
set -euo pipefail
cmake=$1 build=$2 prefix=$3 expected=$4 bindir=$5 libdir=$6 stand_in_dir=$7 soversion=$8
stand_ins=$9
shift 9
ours_pattern=$(IFS='|'; echo "$*")
stand_in_pattern=$(tr ' ' '|' <<<"$stand_ins")
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort "$expected")" ]; then
  fail "installed files differ from the expected list (< expected, > installed):"
  diff <(LC_ALL=C sort "$expected") <(echo "$actual") || true
fi

# Versioned libraries: libX.so -> libX.so.N -> libX.so.N.M.P, SONAME libX.so.N.
for so in "$prefix/$libdir"/lib*.so.*.*.* "$prefix/$stand_in_dir"/lib*.so.*.*.*; do
  [ -e "$so" ] || continue
  dir=$(dirname "$so")
  base=$(basename "$so")
  name=${base%%.so.*}
  soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$name.so.$soversion" ] || fail "$base has SONAME '$soname', not $name.so.$soversion"
  [ "$(readlink "$dir/$name.so")" = "$name.so.$soversion" ] || fail "$name.so does not link to $name.so.$soversion"
  [ "$(readlink "$dir/$name.so.$soversion")" = "$base" ] || fail "$name.so.$soversion does not link to $base"
done

# Where a program finds library LIB: "ldd"'s line, or nothing.
found_at() {  # LDD-OUTPUT LIB
  sed -n "s|^[[:space:]]*$2 => \(.*\) (0x.*|\1|p" <<<"$1"
}

# Every ELF file (programs, private programs, libraries): a run path
# relative to itself, nothing of the build, and every library it needs
# found (ours inside PREFIX).
while IFS= read -r file; do
  head -c 4 "$file" | grep -q 'ELF' || continue
  rel=${file#"$prefix"/}
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case "$runpath" in
    *"$build"*) fail "$rel keeps the build's run path: $runpath" ;;
  esac
  if [ -n "$runpath" ] && [ "${runpath#\$ORIGIN}" = "$runpath" ]; then
    fail "$rel has a run path not relative to itself: $runpath"
  fi
  libs=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$file" 2>&1) || true
  missing=$(sed -n 's/^[[:space:]]*\([^ ]*\) => not found$/\1/p' <<<"$libs")
  if [ -n "$stand_in_pattern" ]; then
    missing=$(grep -vxE "lib($stand_in_pattern)\.so\.$soversion" <<<"$missing" || true)
  fi
  [ -z "$missing" ] || fail "$rel misses libraries: $missing"
  for ours in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E "^lib($ours_pattern)\.so"); do
    found=$(found_at "$libs" "$ours")
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/$ours")" ] ||
      fail "$rel finds $ours at '$found', not in $prefix/$libdir"
  done
  # Under the installed vbxsim, the stand-ins come from their folder.
  [ -n "$stand_in_pattern" ] || continue
  under_sim=$(env -u LD_LIBRARY_PATH "$prefix/$bindir/vbxsim" -- ldd "$file" 2>&1) || true
  for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E "^lib($stand_in_pattern)\.so"); do
    found=$(found_at "$under_sim" "$needed")
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/$stand_in_dir/$needed")" ] ||
      fail "$rel under vbxsim finds $needed at '$found', not in $prefix/$stand_in_dir"
  done
done < <(find "$prefix" -type f)

[ $status -eq 0 ] && echo "installed tree in $prefix: $(echo "$actual" | wc -l) files, all as expected"
exit $status
