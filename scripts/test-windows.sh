#!/usr/bin/env bash
# Builds dist/tarvik.exe, its unit tests and the release zip with MinGW-w64, then runs them under
# Wine with the Russian locale, so that Wine's ANSI code page is 1251: the unit tests, then the
# end-to-end cases of tests/wine against headless Chromium (the release zip's among them). Installs what is missing. Ends every Wine process it
# started, whatever the outcome.
# Environment: TARVIK_WIN_BUILD (build folder, default build-win), TARVIK_JOBS (build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
root_cmd=""
[ "$(id -u)" -eq 0 ] || root_cmd="sudo"

scripts/install-deps.sh g++-mingw-w64-x86-64-posix googletest wine wine64 locales

# Wine takes its code pages from the Unix locale: ru_RU.UTF-8 gives ANSI 1251 and OEM 866.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  echo "generating the ru_RU.UTF-8 locale"
  if grep -q '^# *ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $root_cmd sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  elif ! grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ru_RU.UTF-8 UTF-8' | $root_cmd tee -a /etc/locale.gen >/dev/null
  fi
  $root_cmd locale-gen >/dev/null
fi

scratch="$(mktemp -d -t tarvik-wine.XXXXXX)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
# No Mono or Gecko: nothing here needs them, and their installers would only slow the first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# One prefix for the whole run: Wine's first start in it takes many seconds. A persistent server,
# started here rather than by some test, lives until the wineserver -k above.
start=$SECONDS
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
echo "Wine prefix ready in $((SECONDS - start)) s"

build="${TARVIK_WIN_BUILD:-build-win}"
start=$SECONDS
TARVIK_WIN_BUILD="$build" scripts/build-windows.sh --with-tests
echo "Windows build in $((SECONDS - start)) s"

start=$SECONDS
# No second try for a test that failed: a start of Wine's that never reaches the exe is tried
# again by the emulator script (scripts/wine-test-run.sh), and only such a start.
ctest --test-dir "$build" --output-on-failure -j2
echo "unit tests under Wine in $((SECONDS - start)) s"

start=$SECONDS
(cd tests/wine && TARVIK_WIN_EXE="$PWD/../../dist/tarvik.exe" \
   python3 -m unittest discover -v -p 'test_wine_*.py')
echo "end-to-end under Wine in $((SECONDS - start)) s"
