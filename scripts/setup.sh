#!/usr/bin/env bash
# Installs what building and testing pamrix needs on Debian, skipping
# packages that are already installed. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config binutils
  libglew-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev
  clang ffmpeg gnuplot-nox
  dpkg-dev python3 python3-numpy python3-pytest python3-distributed python3-pip python3-setuptools python3-wheel
  libglfw3-dev xvfb xdotool x11-apps libglx-mesa0
  mono-devel mono-mcs nunit-console libnunit-cil-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-gl gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
  gstreamer1.0-x
  doxygen help2man man-db groff-base xauth
)
if [[ "${PAMRIX_WITH_WINDOWS:-1}" == "1" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth libgl1 libglx-mesa0 lld)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "pamrix setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
