#!/usr/bin/env bash
# Exploration, outside the test command: runs every fuzz target (or the ones named) for a given
# time from a random seed, and keeps what it finds in fuzz/found/<target>/: the inputs that reach
# code the committed corpus does not, and crash-* / leak-* / timeout-* files for faults. After a
# fault is fixed, move its input (and any new coverage worth keeping) into fuzz/corpus/<target>/
# and commit it, so the test command replays it from then on.
# Usage: scripts/fuzz-explore.sh [-t SECONDS] [target...]    (default 600 s per target)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz-common.sh

seconds=600
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_all_targets[@]}")
fuzz_prepare "${targets[@]}"

failed=()
summary=()
for t in "${targets[@]}"; do
  work="$fuzz_build/explore/$t"
  found="fuzz/found/$t"
  rm -rf "$work"
  mkdir -p "$work" "$found"
  log="$fuzz_build/explore-$t.log"
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  echo "== fuzz_$t for $seconds s from seed $seed"
  status=0
  fuzz_run "$t" "$log" "$work" "fuzz/corpus/$t" -seed="$seed" -max_total_time="$seconds" \
    -artifact_prefix="$found/" || status=$?
  n=$(fuzz_executions "$log")
  # Keep only what adds coverage to the committed corpus: merge into a copy of it and take the
  # files the merge added.
  base="$fuzz_build/explore/$t.base"
  rm -rf "$base"
  cp -r "fuzz/corpus/$t" "$base"
  before=$(ls "$base" | sort)
  fuzz_run "$t" "$fuzz_build/explore-$t.merge.log" -merge=1 "$base" "$work" || true
  added=0
  for f in $(comm -13 <(echo "$before") <(ls "$base" | sort)); do
    mv "$base/$f" "$found/$f"
    added=$((added + 1))
  done
  rm -rf "$base"
  faults=$(find "$found" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' \
             -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    summary+=("fuzz_$t: FAULT (exit $status) after ${n:-?} executions, seed $seed; $faults fault file(s) and $added new input(s) in $found; log $log")
    tail -n 40 "$log"
  else
    summary+=("fuzz_$t: ${n:-?} executions in $seconds s, seed $seed, no fault; $added new input(s) in $found")
  fi
done
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ] || { echo "faults found in: ${failed[*]}"; exit 1; }
