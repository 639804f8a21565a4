#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer in its own build
# folder and runs every test, unit and end-to-end, against that build. Any sanitizer report fails
# the run: the options below make each report fatal, and they travel in the environment to the
# program that the end-to-end cases start.
# SANITIZE_JOBS: build jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build-sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTARVIK_SANITIZE=ON
cmake --build "$build" -j"${SANITIZE_JOBS:-2}"

reports="$(pwd)/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files here, not to the output: an end-to-end case sees only the program's exit status
# and output, and one that expects a failing run could take a sanitizer's abort for it.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
# The end-to-end cases leave out the peak-memory comparisons, which measure the sanitizer here.
export TARVIK_SANITIZED=1

status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do
    echo "--- $f"
    head -n 80 "$f"
  done
  status=1
fi
exit "$status"
