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
  clang libclang-rt-14-dev
  adb aapt apktool apksigner default-jre-headless
  fonts-noto-cjk fonts-dejavu-core
  qtkeychain-qt6-dev
  libcpp-httplib-dev libpugixml-dev libssl-dev libxcb1-dev
  libopencv-imgproc-dev
  xvfb xauth x11-utils xdotool stress-ng openbox
  iproute2 # the local trial's tests bring up the loopback of a network of their own (ip)
  exfat-fuse exfatprogs # an exFAT stick in an image, mounted through FUSE, for the writer's tests
  dbus-x11 # a session bus started on demand, as on most desktops: the tests must start none
  time # the peak memory of a program a test runs (GNU time's %M)
)

# The key pair that signs the application packages this installation builds: made once, for this
# user only, outside the packer's work folder. The settings [APKSDK] key and cert may name another.
make_signing_key() {
  local dir="${XDG_CONFIG_HOME:-$HOME/.config}/QUV/signing"
  [ -f "$dir/quv.pk8" ] && [ -f "$dir/quv.x509.pem" ] && return 0
  command -v openssl >/dev/null || return 0
  (
    umask 077
    mkdir -p "$dir"
    local pem
    pem="$(mktemp "$dir/key.XXXXXX")"
    trap 'rm -f "$pem"' EXIT
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 10000 -subj "/CN=QUV script package" \
      -keyout "$pem" -out "$dir/quv.x509.pem.new" 2>/dev/null
    openssl pkcs8 -topk8 -nocrypt -inform PEM -outform DER -in "$pem" -out "$dir/quv.pk8.new"
    chmod 600 "$dir/quv.pk8.new" "$dir/quv.x509.pem.new"
    mv "$dir/quv.x509.pem.new" "$dir/quv.x509.pem"
    mv "$dir/quv.pk8.new" "$dir/quv.pk8"
  )
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  make_signing_key
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
make_signing_key
