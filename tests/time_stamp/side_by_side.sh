#!/bin/sh
# side_by_side.sh PROGRAM COPIES ROUNDS: start COPIES of PROGRAM at once,
# ROUNDS times; fails when any copy fails. Two suites running on one
# machine meet like this.
program=$1 copies=$2 rounds=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
round=1
while [ "$round" -le "$rounds" ]; do
  i=1
  while [ "$i" -le "$copies" ]; do
    ( "$program" >"$dir/out.$i" 2>&1 || echo "copy $i failed" >>"$dir/failed" ) &
    i=$((i + 1))
  done
  wait
  if [ -s "$dir/failed" ]; then
    echo "round $round: $(cat "$dir/failed")"
    cat "$dir"/out.*
    exit 1
  fi
  round=$((round + 1))
done
echo "$rounds rounds of $copies copies at once: all passed"
