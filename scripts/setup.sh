#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Mirelo needs.
# Idempotent; run as root (or through sudo when it is there).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-l10n-tools qt6-tools-dev-tools
  libgmime-3.0-dev libglib2.0-dev
  libgl-dev libxkbcommon-dev
  dovecot-pop3d dovecot-core python3-aiosmtpd openssl ca-certificates
  msmtp mpop fetchmail eatmydata
  fonts-dejavu-core xvfb
  clang libclang-rt-14-dev  # optional, tests: the fuzz build (bench/fuzz.sh)
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
