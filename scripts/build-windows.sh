#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and leaves it as dist/tarvik.exe: one static exe,
# no DLLs beside it. Then packs the operator's kit around it, dist/tarvik-<version>-win64.zip
# (scripts/release-zip.sh).
# Usage: scripts/build-windows.sh [--with-tests]   (--with-tests also builds the unit tests)
# Environment: TARVIK_WIN_BUILD (build folder, default build-win), TARVIK_JOBS (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
testing=OFF
[ "${1:-}" = "--with-tests" ] && testing=ON
build="${TARVIK_WIN_BUILD:-build-win}"
scripts/install-deps.sh g++-mingw-w64-x86-64-posix googletest zip strip-nondeterminism python3-markdown
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$testing" >/dev/null
cmake --build "$build" -j"${TARVIK_JOBS:-$(nproc)}"
mkdir -p dist
cp "$build/tarvik.exe" dist/tarvik.exe
# strip writes the current time into the PE header unless told a time: the linker leaves 0 there,
# and so does this, so that the same sources give the same exe.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-0}" x86_64-w64-mingw32-strip dist/tarvik.exe
echo "dist/tarvik.exe"
scripts/release-zip.sh dist/tarvik.exe dist
