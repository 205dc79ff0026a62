#!/usr/bin/env bash
# Installs the Debian packages Halvane needs to build, test and run, when they are missing.
# This file owns the package list. Works as root, or through sudo otherwise.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsystemd-dev
  libx11-dev libxrandr-dev libxi-dev libxtst6 xvfb xauth
  dbus-daemon libpulse-dev pulseaudio pulseaudio-utils
  libssl-dev squashfs-tools squashfuse fuse3 util-linux
  qt6-base-dev fonts-dejavu-core libxext-dev xcompmgr
  libcurl4-openssl-dev openssl libplist-dev
  libx11-xcb-dev libxcb-res0-dev libxkbcommon-dev libxkbcommon-x11-dev
  jwm trayer lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
