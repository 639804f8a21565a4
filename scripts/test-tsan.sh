#!/usr/bin/env bash
# Builds the project with ThreadSanitizer in its own build folder and runs against that build the
# unit tests and the end-to-end cases whose runs share state between threads: several sessions,
# the stop by hand (also one that takes the run's end over), going on past failures, sessions on a
# remote server, and lost browsers replaced while other sessions work on. Any report fails the
# run: reports go to files, and the stage fails when a file is there.
# TSAN_JOBS: build jobs (default: one per CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build-tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTARVIK_TSAN=ON
cmake --build "$build" -j"${TSAN_JOBS:-$(nproc)}"

reports="$(pwd)/$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, not to the output, and leave the exit status alone (exitcode=0): an
# end-to-end case judges the program by its exit status and output, and a report must neither
# pass for the program's own failure nor hide it. The files decide the stage below.
# halt_on_error=0: one run shows every race it meets, not only the first.
export TSAN_OPTIONS="halt_on_error=0:exitcode=0:second_deadlock_stack=1:history_size=4:log_path=$reports/tsan"
# The end-to-end cases leave out the peak-memory comparisons, which measure the sanitizer here.
export TARVIK_SANITIZED=1

e2e_cases='test_sessions|test_stop_by_hand|test_continue|test_idle_connections|test_remote|test_grid_server|test_stop_during_the_end|test_end_order|test_replace_browser'
status=0
ctest --test-dir "$build" --output-on-failure -j2 -LE e2e || status=$?
ctest --test-dir "$build" --output-on-failure -j2 -R "^e2e\.($e2e_cases)\$" || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  for f in "$reports"/*; do
    echo "--- $f"
    # The first lines of each report: the access pair and the threads' creation.
    head -n 80 "$f"
  done
  status=1
fi
exit "$status"
