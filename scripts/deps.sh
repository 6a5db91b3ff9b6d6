#!/usr/bin/env bash
# Installs with apt-get what a fresh machine lacks to build and test the project.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev
      libsdl2-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libfreetype-dev libfontconfig-dev
      fonts-dejavu-core xvfb libxtst-dev clang libclang-rt-14-dev libgtk-3-dev)
pkgs+=(dpkg-dev file desktop-file-utils shared-mime-info)  # the Debian package and the desktop files' checks
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
