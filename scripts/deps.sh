#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing
# (xdotool, x11-apps and netpbm drive and photograph the program under Xvfb;
# nginx is the web server the update tests start on a loopback port).
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config lld clang libclang-rt-14-dev
      qtbase5-dev qtbase5-private-dev qttools5-dev-tools libqt5svg5-dev
      libboost-dev libtinyxml-dev libdeflate-dev lzma-dev liblzma-dev libsodium-dev zlib1g-dev libpng-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev libx11-dev libxtst-dev
      fonts-dejavu-core unicode-data xz-utils zip unzip gzip python3 xvfb
      libsqlite3-dev libproj-dev proj-bin libexpat1-dev libpugixml-dev libqt5serialport5-dev
      xdotool x11-apps netpbm nginx
      bsdiff bzip2) # bspatch and bzip2: only the peer of the delta benchmark
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
