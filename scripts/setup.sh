#!/usr/bin/env bash
# Installs what the build, the tests and the run need on Debian, then builds with -j2.
# Safe to run again: installed packages are skipped, the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n
  libsqlite3-dev qt6-charts-dev
  libzip-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core dbus-daemon openbox
  librsvg2-bin desktop-file-utils appstream lintian file
  adwaita-icon-theme
  clang libclang-rt-14-dev llvm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

BUILD_DIR="${BUILD_DIR:-build}"
# The install prefix is the Debian package's, which is made from this build (scripts/check-install.sh).
# PULTARO_WERROR=ON in the environment makes warnings errors (the test command sets it).
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  ${PULTARO_WERROR:+-DPULTARO_WERROR=$PULTARO_WERROR} >/dev/null
cmake --build "$BUILD_DIR" -j2 >/dev/null
echo "Built in $BUILD_DIR" >&2
