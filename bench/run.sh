#!/usr/bin/env bash
# The benchmark: Tarvik, a hand-written Selenium 4 script and the protocol floor, in one go.
# Usage: bench/run.sh [--ids N] [--rounds R] [--long] [--smoke] [--keep] [--card-only] ...
# Installs what is missing, builds Tarvik into build/ if needed, and writes bench/RESULTS.md
# (not in --smoke mode, which only checks that the benchmark still works).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh python3-selenium strace
if [ ! -x build/tarvik ] || [ -n "$(find src CMakeLists.txt -newer build/tarvik -print -quit)" ]; then
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target tarvik >/dev/null
fi
exec /usr/bin/python3 bench/bench.py --tarvik "$PWD/build/tarvik" "$@"
