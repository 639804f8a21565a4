#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, when missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail
packages=(cmake g++ make libboost1.81-dev nlohmann-json3-dev libgtest-dev chromium chromium-driver
          python3 "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
