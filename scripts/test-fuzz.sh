#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each
# for a bounded time from its corpus in fuzz/corpus/. Fails on any crash, leak, UB or broken
# property, leaving the input that caused it in build-fuzz/artifacts/.
# Usage: scripts/test-fuzz.sh [target...]    (targets: settings rows utf8 reply value_field)
# FUZZ_SECONDS: time per target (default 60). FUZZ_JOBS: build jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev locales

# The operators' files are in Windows-1251; the code-page target runs in such a locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.cp1251$'; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd localedef -i ru_RU -f CP1251 ru_RU.CP1251 ||
    echo "warning: no Windows-1251 locale; the code-page target runs in the current one"
fi

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings rows utf8 reply value_field)

CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

rm -rf "$build/artifacts"
mkdir -p "$build/artifacts"
failed=()
summary=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder: the corpus in the repo stays as committed.
  work="$build/corpus/$t"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  log="$build/$t.log"
  echo "== fuzz_$t for ${seconds} s"
  status=0
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
  UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    "$build/fuzz_$t" "$work" "fuzz/corpus/$t" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    summary+=("fuzz_$t: FAILED (exit $status) after ${runs:-?} executions; see $log")
    tail -n 60 "$log"
  else
    summary+=("fuzz_$t: ${runs:-?} executions in ${seconds} s, no crash")
  fi
done
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
