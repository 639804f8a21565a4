#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and leaves it as dist/tarvik.exe: one static exe,
# no DLLs beside it.
# Usage: scripts/build-windows.sh [--with-tests]   (--with-tests also builds the unit tests)
# Environment: TARVIK_WIN_BUILD (build folder, default build-win), TARVIK_JOBS (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
testing=OFF
[ "${1:-}" = "--with-tests" ] && testing=ON
build="${TARVIK_WIN_BUILD:-build-win}"
scripts/install-deps.sh g++-mingw-w64-x86-64-posix googletest
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$testing" >/dev/null
cmake --build "$build" -j"${TARVIK_JOBS:-$(nproc)}"
mkdir -p dist
cp "$build/tarvik.exe" dist/tarvik.exe
x86_64-w64-mingw32-strip dist/tarvik.exe
echo "dist/tarvik.exe"
