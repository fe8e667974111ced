#!/usr/bin/env bash
# check_exports.sh LIBRARY EXPECTED...
# Compares what LIBRARY exports with EXPECTED, each given as "function NAME"
# or "data NAME" (names demangled). ELF start-up symbols and what a
# sanitizer build adds are not ours and are left out.
set -euo pipefail
library=$1
shift

actual=$(nm -DC --defined-only "$library" | awk '
  { type = $2; name = $0; sub(/^[^ ]* [^ ]* /, "", name) }
  name == "_init" || name == "_fini" || name ~ /^__(asan|odr_asan|ubsan|sanitizer)/ { next }
  type ~ /^[TtWwiI]$/ { print "function " name; next }
  { print "data " name }' | sort)
expected=$(printf '%s\n' "$@" | sort)

if [ "$actual" != "$expected" ]; then
  echo "exports of $library differ from the expected set:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$library exports exactly:"
echo "$actual"
