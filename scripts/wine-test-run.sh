#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest (the toolchain file names it as the emulator).
# Wine now and then ends a start before the exe runs: no output at all. A test program always
# writes to its standard output once it runs, so a start without any is tried once more, and a
# second one fails whatever its status; once the program has run, its status stands.
# Usage: scripts/wine-test-run.sh program.exe [arguments...]
set -uo pipefail
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ -s "$out" ]; then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  echo "wine-test-run: no output from $1 (status $status, try $try)" >&2
done
cat "$err" >&2
exit 125
