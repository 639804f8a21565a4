#!/usr/bin/env bash
# The fuzz stage of the test command, repeatable: each target replays its whole committed corpus
# (fuzz/corpus/<target>/) and then runs a fixed number of mutations from a fixed seed, so the
# same checkout gives the same result on every machine. Fails on any crash, leak, UB or broken
# property, leaving the input that caused it in build-fuzz/artifacts/.
# Exploring for new faults from a random seed is scripts/fuzz-explore.sh, outside the tests.
# Usage: scripts/test-fuzz.sh [target...]    (targets: settings rows utf8 reply value_field)
# FUZZ_JOBS: build jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz-common.sh

# Mutations per target after the corpus: about a minute each on a busy two-core machine (the
# rates of a 10-minute exploration run beside a build), less on an idle one.
declare -A runs=([settings]=80000 [rows]=64000 [utf8]=40000 [reply]=60000 [value_field]=100000)
seed=20240715

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_all_targets[@]}")
fuzz_prepare "${targets[@]}"

rm -rf "$fuzz_build/artifacts" "$fuzz_build/corpus"
mkdir -p "$fuzz_build/artifacts"
failed=()
summary=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder, emptied for every run: what the run sees is the committed
  # corpus and the seed, nothing left over from an earlier run.
  work="$fuzz_build/corpus/$t"
  mkdir -p "$work"
  log="$fuzz_build/$t.log"
  echo "== fuzz_$t: corpus replay, then ${runs[$t]} mutations from seed $seed"
  status=0
  fuzz_run "$t" "$log" "$work" "fuzz/corpus/$t" -seed="$seed" -runs="${runs[$t]}" \
    -artifact_prefix="$fuzz_build/artifacts/$t-" || status=$?
  n=$(fuzz_executions "$log")
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    summary+=("fuzz_$t: FAILED (exit $status) after ${n:-?} executions; see $log")
    tail -n 60 "$log"
  else
    summary+=("fuzz_$t: ${n:-?} executions, no crash")
  fi
done
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
