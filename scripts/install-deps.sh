#!/usr/bin/env bash
# Installs the Debian 12 packages Tessra needs to build, run and test.
# Does nothing when every package is already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-14 libclang-rt-14-dev
  libglfw3-dev libglew-dev libimgui-dev libgl-dev
  libfontconfig-dev libfreetype-dev fonts-dejavu-core fonts-noto-cjk
  libmpg123-dev libsndfile1-dev libsoxr-dev libkissfft-dev libsdl2-dev libtag1-dev
  libgtk-3-dev libglib2.0-dev libglib2.0-bin dbus-daemon playerctl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libxtst-dev libx11-dev x11-utils libgl1-mesa-dri mesa-utils openbox
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg musepack-tools
  lame sox libsox-fmt-mp3 opus-tools python3
  librsvg2-bin desktop-file-utils dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
