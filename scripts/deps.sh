#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the shell need, when missing. The
# end-to-end tests also run under a window manager (openbox) and a compositor (xcompmgr).
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins libqt6opengl6-dev
  qt6-translations-l10n
  libprotobuf-dev protobuf-compiler libasio-dev
  dbus dbus-x11 libxcb1-dev libxcb-ewmh-dev libxcb-xtest0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils fonts-noto-cjk systemd clang-format
  openbox xcompmgr)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
