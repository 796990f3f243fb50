#!/usr/bin/env bash
# Installs the Debian packages QUV needs to build, run and test. Quiet when everything is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev qt6-translations-l10n
  libqscintilla2-qt6-dev
  libjsoncpp-dev libpng-dev libcurl4-openssl-dev
  lua5.4 liblua5.4-dev
  libarchive-dev
  adb aapt apktool apksigner default-jre-headless
  fonts-noto-cjk fonts-dejavu-core
  qtkeychain-qt6-dev
  libcpp-httplib-dev libpugixml-dev libssl-dev libxcb1-dev
  libopencv-imgproc-dev
  xvfb xauth x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
