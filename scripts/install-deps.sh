#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the dash
# camera on a simulated board need; does nothing when they are all present.
#   scripts/install-deps.sh          the build, the tests and the simulation
#   scripts/install-deps.sh --fuzz   also clang and libFuzzer for the fuzz targets
set -euo pipefail

packages=(
  cmake g++ make pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n libqt5sql5-sqlite
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x
  gstreamer1.0-plugins-base-apps mpv vlc-bin vlc-plugin-base
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libfontconfig-dev libgtest-dev
  libopencv-core-dev libopencv-imgproc-dev
  libxml2-utils gpsbabel tzdata
  fonts-nanum fonts-dejavu-core
  xfonts-scalable
  xvfb x11vnc vncsnapshot libx11-dev libxtst6 iproute2
)
if [ "${1:-}" = --fuzz ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
