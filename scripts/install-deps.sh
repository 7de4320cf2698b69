#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Tepidor need.
# Idempotent: packages already present are skipped, and nothing is done when all are there.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build make
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev chromium
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libeigen3-dev
  libssl-dev libnetcdf-dev liblzma-dev zlib1g-dev
  locales poppler-utils
  pybind11-dev python3-dev python3-numpy python3-pandas python3-distributed python3-matplotlib python3-pytest
  python3-xarray python3-netcdf4
)
if [ "${1:-}" = "--dev" ]; then
  # For screenshots of the window (xdotool moves the pointer and sends keys, xprop reads a
  # window's size hints).
  packages+=(xvfb xauth imagemagick xdotool x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The French locale, which the tests of number formatting under LC_ALL=fr_FR.UTF-8 need.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  echo "Generating the locale fr_FR.UTF-8"
  if ! grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'fr_FR.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
fi
