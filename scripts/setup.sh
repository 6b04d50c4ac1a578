#!/usr/bin/env bash
# Installs the Debian packages Mirelo needs. Idempotent; run as root (or through sudo when it is there).
#   scripts/setup.sh           what building and running the program needs (./run.sh)
#   scripts/setup.sh --tests   that, plus what the tests and benchmarks need (./test.sh)
#   scripts/setup.sh --fuzz    that, plus clang and libFuzzer for the fuzz build (bench/fuzz.sh)
# No service is left enabled or running: the tests start their own servers on loopback.
set -euo pipefail

# Building and running the program.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-l10n-tools qt6-tools-dev-tools
  qt6-translations-l10n
  libgmime-3.0-dev libglib2.0-dev
  qtkeychain-qt6-dev
  libxapian-dev
  libgl-dev libxkbcommon-dev
  ca-certificates fonts-dejavu-core
)

# Tests and benchmarks only: the servers the tests start themselves, the tools
# that make their certificates, the programs the benchmarks compare with, a
# virtual display, and the checker of the start-up desktop entry.
TEST_PACKAGES=(
  dovecot-core dovecot-pop3d python3-aiosmtpd openssl
  msmtp mpop fetchmail eatmydata
  notmuch maildir-utils
  xvfb
  desktop-file-utils appstream dbus dbus-daemon gnome-keyring
)

# The fuzz build only (bench/fuzz.sh).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Packaged services of the test packages, with the pid file of the packaged
# instance: never enabled, never running.
TEST_SERVICES=(dovecot:/run/dovecot/master.pid fetchmail:/run/fetchmail/fetchmail.pid)

with_tests=0
with_fuzz=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    --fuzz) with_fuzz=1 ;;
    *) echo "usage: $0 [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

wanted=("${PACKAGES[@]}")
[ "$with_tests" -eq 1 ] && wanted+=("${TEST_PACKAGES[@]}")
[ "$with_fuzz" -eq 1 ] && wanted+=("${FUZZ_PACKAGES[@]}")

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # While installing, services are not started (Debian's policy-rc.d rule, also
  # honoured under systemd); an existing policy is left as it is.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    $SUDO sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$with_tests" -eq 1 ]; then
  for entry in "${TEST_SERVICES[@]}"; do
    svc=${entry%%:*}
    pidfile=${entry#*:}
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
      for unit in "$svc.socket" "$svc.service"; do
        if systemctl is-enabled --quiet "$unit" 2>/dev/null || systemctl is-active --quiet "$unit" 2>/dev/null; then
          $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true
        fi
      done
    elif [ -x "/etc/init.d/$svc" ]; then
      # No systemd: the rc links decide what starts at boot.
      if ls /etc/rc[2-5].d/S*"$svc" >/dev/null 2>&1; then
        $SUDO update-rc.d "$svc" disable >/dev/null 2>&1 || true
      fi
      # Only the packaged instance (its pid file); the tests' own servers are left alone.
      if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        $SUDO "/etc/init.d/$svc" stop >/dev/null 2>&1 || true
      fi
    fi
  done
fi
