#!/usr/bin/env bash
# readme_test.sh SOURCE SCRATCH SECTION...
# Runs every command of the named sections of SOURCE/README.md (with their
# subsections) as a reader would, from the top folder of a copy of the tree
# in SCRATCH, and checks what the README says they print.
#
# In an indented block, each line is a command, except:
# - "# TEXT" lines after a command: what it prints, line by line;
# - '# (in a second terminal, while it waits at "TEXT")' after a command:
#   that command runs on, answered with return until it prints TEXT; the
#   rest of the block runs meanwhile, then it gets one more return and must
#   end well;
# - a block that starts with "$ COMMAND" is a session: COMMAND is run with
#   the answers of its "Your choice: [D] ANSWER" lines, and every other line
#   shown must be a line of its output ("..." stands for lines left out).
# /opt/vbx is a folder of SCRATCH; sudo runs the command itself and apt-get
# only simulates. The build is the normal configuration without the tests,
# on at most four processors.
set -euo pipefail
source=$1 scratch=$2
shift 2
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$scratch" && mkdir -p "$scratch/tree" "$scratch/shims"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch/tree" -xf -
cat >"$scratch/shims/sudo" <<'SHIM'
#!/bin/sh
exec "$@"
SHIM
cat >"$scratch/shims/apt-get" <<'SHIM'
#!/bin/sh
exec /usr/bin/apt-get --simulate "$@"
SHIM
chmod +x "$scratch/shims/sudo" "$scratch/shims/apt-get"
export PATH="$scratch/shims:$PATH" CMAKE_BUILD_PARALLEL_LEVEL=4 MANPAGER=cat MANWIDTH=80
unset LD_PRELOAD LD_LIBRARY_PATH VBXSIM_STATE VBXSIM_TRACE
cd "$scratch/tree"
cmake --preset default -DVBX_BUILD_TESTS=OFF -DVBX_BUILD_BENCHMARKS=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }

# The blocks of the named sections, as records: one line per block line,
# a line "@@" between blocks.
blocks=$(awk -v names="$(printf '%s\n' "$@")" '
  # A section is named by its title or the start of it.
  function named(title,   i) {
    for (i = 1; i <= n; i++) if (index(title, list[i]) == 1) return 1
    return 0
  }
  BEGIN { n = split(names, list, "\n") }
  /^## / { on = named(substr($0, 4)); on_sub = 0 }
  /^### / && !on { on_sub = named(substr($0, 5)) }
  {
    active = on || on_sub
    if (active && $0 ~ /^    / && (code || previous == "")) {
      if (!code) { indent = match($0, /[^ ]/) - 1; print "@@" }
      code = 1; print substr($0, indent + 1)
    } else if ($0 != "") {
      code = 0
    }
    previous = $0
  }' README.md)

opt=$scratch/opt
run_command() {  # COMMAND [INPUT]: prints its output (no trailing blanks), returns its status
  local command=${1//\/opt\/vbx/$opt/vbx}
  bash -o pipefail -c "$command" < <(printf '%b' "${2:-}") 2>&1 | sed 's/[[:space:]]*$//'
}

# Lines of a block, and what it checks.
check_block() {
  local -a lines=("$@")
  local i=0 count=${#lines[@]} background="" fifo="" bg_out="" bg_pid=""
  if [[ ${lines[0]} == '$ '* ]]; then
    local command=${lines[0]#\$ } answers="" shown=()
    for line in "${lines[@]:1}"; do
      if [[ $line =~ ^"Your choice: "(\[[0-9]+\] ?)?(.*)$ ]]; then
        answers+="${BASH_REMATCH[2]}\n"
      elif [ "$line" != "..." ] && [ "$line" != '$' ]; then
        shown+=("$line")
      fi
    done
    echo "run: $command (answers: ${answers//\\n/ })"
    local out
    out=$(run_command "$command" "$answers") || fail "'$command' ended with status $?: $out"
    for line in "${shown[@]}"; do
      grep -qxF -- "$line" <<<"$out" || fail "'$command' did not print: '$line'"
    done
    return
  fi
  while [ $i -lt $count ]; do
    local command=${lines[$i]}
    i=$((i + 1))
    [[ $command == '#'* ]] && continue
    local expected=()
    local wait_text=""
    while [ $i -lt $count ] && [[ ${lines[$i]} == '#'* ]]; do
      if [[ ${lines[$i]} =~ ^'# (in a second terminal, while it waits at "'(.*)'")'$ ]]; then
        wait_text=${BASH_REMATCH[1]}
      else
        expected+=("${lines[$i]#\# }")
      fi
      i=$((i + 1))
    done
    echo "run: $command"
    if [ -n "$wait_text" ]; then
      # Answered with return, one at a time, until it waits at wait_text.
      fifo=$scratch/answers.$i bg_out=$scratch/background.$i background=$command
      rm -f "$fifo" && mkfifo "$fifo"
      bash -c "${command//\/opt\/vbx/$opt/vbx}" <"$fifo" >"$bg_out" 2>&1 &
      bg_pid=$!
      exec 3>"$fifo"
      local tries=0
      until grep -qF -- "$wait_text" "$bg_out"; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 $bg_pid 2>/dev/null; then
          fail "'$command' never printed '$wait_text':"; cat "$bg_out"; break
        fi
        printf '\n' >&3
        sleep 0.05
      done
      continue
    fi
    local out
    if ! out=$(run_command "$command"); then
      fail "'$command' failed:"; echo "$out"; continue
    fi
    if [ ${#expected[@]} -gt 0 ] && [ "$out" != "$(printf '%s\n' "${expected[@]//\/opt\/vbx/$opt/vbx}")" ]; then
      fail "'$command' printed (< README, > printed):"
      diff <(printf '%s\n' "${expected[@]//\/opt\/vbx/$opt/vbx}") <(echo "$out") || true
    fi
  done
  if [ -n "$background" ]; then
    printf '\n' >&3
    exec 3>&-
    wait $bg_pid || fail "'$background' ended with status $?:"$'\n'"$(cat "$bg_out")"
  fi
}

block=()
while IFS= read -r line; do
  if [ "$line" = "@@" ]; then
    [ ${#block[@]} -eq 0 ] || check_block "${block[@]}"
    block=()
  else
    block+=("$line")
  fi
done <<<"$blocks"
[ ${#block[@]} -eq 0 ] || check_block "${block[@]}"

[ $status -eq 0 ] && echo "every command of: $*"
exit $status
