#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and test, when
# they are missing. Safe to run again: it does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libpugixml-dev libcurl4-openssl-dev libarchive-dev poppler-utils
  qtkeychain-qt6-dev
  # media (the preview player: QtMultimedia over GStreamer, with MP4, MPEG-4 and AAC plug-ins)
  ffmpeg qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # tests
  googletest libgtest-dev libgmock-dev xvfb xauth python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
