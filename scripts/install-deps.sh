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
  libssl-dev
  pybind11-dev python3-dev python3-numpy python3-pandas python3-distributed python3-matplotlib python3-pytest
)
if [ "${1:-}" = "--dev" ]; then
  # For screenshots of the window (xdotool moves the pointer) and pictures of printed pages.
  packages+=(xvfb xauth imagemagick poppler-utils xdotool)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
