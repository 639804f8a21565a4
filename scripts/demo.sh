#!/usr/bin/env bash
# Installs what is missing, builds tarvik and runs it on the bundled demo in demo-run/ with
# headless Chromium standing in for Firefox. The run log and the value file stay in demo-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tarvik

run="$root/demo-run"
rm -rf "$run"
mkdir -p "$run"
# Chromium refuses to start as root with its sandbox on; anyone else keeps the sandbox.
no_sandbox=""
[ "$(id -u)" -ne 0 ] || no_sandbox="--no-sandbox "
cat > "$run/browser.sh" <<SH
#!/bin/sh
exec /usr/bin/chromium --headless ${no_sandbox}--disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync "\$@"
SH
chmod +x "$run/browser.sh"
# chromedriver speaks the same WebDriver as geckodriver and takes the same --port=N.
ln -s /usr/bin/chromedriver "$run/geckodriver"
sed -e "s|@BROWSER@|$run/browser.sh|" -e "s|@PAGES@|$root/examples/pages|" \
  examples/config.ini > "$run/config.ini"
cp examples/ids.txt examples/commands.txt "$run/"

cd "$run"
# Every process the run starts inherits this tag, so the demo can end exactly those.
export TARVIK_DEMO_TAG="demo-$$"
status=0
"$root/build/tarvik" || status=$?
# The program leaves the driver and browser running so that an operator can read the last
# alert; headless, there is nobody to read it.
for env in /proc/[0-9]*/environ; do
  if tr '\0' '\n' < "$env" 2>/dev/null | grep -qx "TARVIK_DEMO_TAG=$TARVIK_DEMO_TAG"; then
    pid=${env#/proc/}; pid=${pid%/environ}
    [ "$pid" != "$$" ] && kill -9 "$pid" 2>/dev/null || true
  fi
done

echo
echo "exit status: $status"
echo "run log (demo-run/$(ls -1 *.log | head -1)):"
cat ./*.log
echo
echo "value file (demo-run/$(ls -1 *_getvalue.csv | head -1)):"
cat ./*_getvalue.csv
