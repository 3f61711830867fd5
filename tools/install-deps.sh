#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and test, when
# they are missing. Safe to run again: it does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # build: clang compiles, with the C++ library of g++
  cmake ninja-build clang g++ pkg-config
  # a faster linker
  mold
  # Video4Linux headers (the capture devices)
  linux-libc-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libpugixml-dev libcurl4-openssl-dev libarchive-dev poppler-utils
  # the publishing plug-in keeps the account password digest in the desktop keyring
  qtkeychain-qt6-dev
  # slide decks: LibreOffice Impress without a desktop front end, run headless (pdftoppm is in poppler-utils)
  libreoffice-impress-nogui libreoffice-core-nogui libreoffice-draw-nogui
  # media (the preview player: QtMultimedia over GStreamer, with MP4, MPEG-4 and AAC plug-ins)
  ffmpeg qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # the media facts of sources, read in-process through ffmpeg's libraries
  libavformat-dev libavcodec-dev libavutil-dev
  # the volume and mute of PulseAudio's sound sources and outputs (pactl)
  pulseaudio-utils
  # fonts for the titles and credits that the script renderer draws
  fonts-dejavu-core fontconfig
  # the X11 layer (window lists, hot keys) and the key presses of its tests
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  # fuzz targets: libFuzzer and the sanitizers' run-time libraries
  libclang-rt-14-dev
  # Qt's private headers: the window types X11 window managers go by, and, for the tests, Qt's
  # window-system interface, through which they make clicks, keys and window closings that
  # arrive as a user's do
  qt6-base-private-dev
  # tests (openbox: the window manager of the X11 tests)
  googletest libgtest-dev libgmock-dev xvfb xauth python3 openssl tzdata openbox
  # the FTP client's tests run a real FTP server
  python3-pyftpdlib
  # custom field pages of the hosting service run in QtWebEngine, with a QWebChannel bridge
  qt6-webengine-dev qt6-webchannel-dev
  # benchmarks (the asset upload is measured against the curl program)
  curl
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
