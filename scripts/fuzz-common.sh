# Sourced by scripts/test-fuzz.sh and scripts/fuzz-explore.sh: the targets, their build and the
# options every run of them shares.
fuzz_all_targets=(settings rows utf8 reply value_field)
fuzz_build=build-fuzz

# Builds the named targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer + libFuzzer).
fuzz_prepare() {
  scripts/install-deps.sh clang libclang-rt-14-dev locales
  # The operators' files are in Windows-1251; the code-page target runs in such a locale, on
  # every machine alike, or the run would check less on one machine than on another.
  if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.cp1251$'; then
    local sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd localedef -i ru_RU -f CP1251 ru_RU.CP1251 ||
      { echo "error: cannot make the ru_RU.CP1251 locale that the code-page target needs"; exit 1; }
  fi
  CXX=clang++ cmake -S fuzz -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$fuzz_build" -j"${FUZZ_JOBS:-2}" --target "${@/#/fuzz_}"
}

# Runs one target with the options every run shares; the caller adds the corpus folders and the
# run's own bound. Output goes to the log file named first.
fuzz_run() {
  local target=$1 log=$2
  shift 2
  local dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  # One locale for every target on every machine; the code-page target sets its own.
  LC_ALL=C.UTF-8 LANG=C.UTF-8 \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
  UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    "$fuzz_build/fuzz_$target" "${dict[@]}" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 "$@" >"$log" 2>&1
}

fuzz_executions() {
  sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -1
}
