#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   the Windows build under Wine (unit and end-to-end, code page 1251),
#   the fuzz targets for a bounded time, the benchmark's smoke run,
#   the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   the unit tests and the threaded end-to-end cases built with ThreadSanitizer,
#   and last the unit and end-to-end suite of the native build.
# `scripts/test.sh --quick` runs only the last.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=no
[ "${1:-}" = "--quick" ] && quick=yes

scripts/install-deps.sh
if [ "$quick" = no ]; then
  scripts/test-windows.sh
  [ -x scripts/test-fuzz.sh ] && scripts/test-fuzz.sh
  bench/run.sh --smoke
  [ -x scripts/test-sanitize.sh ] && scripts/test-sanitize.sh
  [ -x scripts/test-tsan.sh ] && scripts/test-tsan.sh
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
# Each end-to-end case runs its own browser: three at once where there are cores for them.
jobs=2
[ "$(nproc)" -ge 6 ] && jobs=3
ctest --test-dir build --output-on-failure -j"$jobs"
