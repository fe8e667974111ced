#!/usr/bin/env bash
# install_tree.sh CMAKE BUILD PREFIX EXPECTED_LIST BINDIR LIBDIR SOVERSION OURS...
# Installs the build into PREFIX (emptied first) and checks the tree: exactly
# the files of EXPECTED_LIST, each library with its SONAME, and every program
# and library finding every library it needs, and ours (OURS, the names of
# the libraries this build installs) inside PREFIX, not in the build.
set -euo pipefail
cmake=$1 build=$2 prefix=$3 expected=$4 bindir=$5 libdir=$6 soversion=$7
shift 7
ours_pattern=$(IFS='|'; echo "$*")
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
for so in "$prefix/$libdir"/lib*.so.*.*.*; do
  [ -e "$so" ] || continue
  base=$(basename "$so")
  name=${base%%.so.*}
  soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$name.so.$soversion" ] || fail "$base has SONAME '$soname', not $name.so.$soversion"
  [ "$(readlink "$prefix/$libdir/$name.so")" = "$name.so.$soversion" ] || fail "$name.so does not link to $name.so.$soversion"
  [ "$(readlink "$prefix/$libdir/$name.so.$soversion")" = "$base" ] || fail "$name.so.$soversion does not link to $base"
done

# Every ELF file: a run path relative to itself, nothing of the build, and
# every library it needs found (ours inside PREFIX).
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
  if grep -q 'not found' <<<"$libs"; then
    fail "$rel misses libraries:"; grep 'not found' <<<"$libs"
  fi
  for ours in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E "^lib($ours_pattern)\.so"); do
    found=$(sed -n "s|^[[:space:]]*$ours => \(.*\) (0x.*|\1|p" <<<"$libs")
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/$ours")" ] ||
      fail "$rel finds $ours at '$found', not in $prefix/$libdir"
  done
done < <(find "$prefix/$bindir" "$prefix/$libdir" -type f)

[ $status -eq 0 ] && echo "installed tree in $prefix: $(echo "$actual" | wc -l) files, all as expected"
exit $status
