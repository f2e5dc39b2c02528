#!/usr/bin/env bash
# Installs what building and testing KestroTerminal needs on Debian 12 (run as root).
set -euo pipefail
pkgs=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev xvfb xauth imagemagick fontconfig fonts-dejavu-core fonts-dejavu-extra)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== Installing packages: ${missing[*]} (with what they need; on a fresh machine some 240 packages, a few minutes)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "== Packages: all ${#pkgs[@]} installed"
fi
