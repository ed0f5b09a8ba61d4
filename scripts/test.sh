#!/usr/bin/env bash
# Sets up and builds with warnings as errors, then runs every test on the offscreen platform;
# then builds again with the address and undefined-behaviour sanitizers and runs the tests and
# the fuzz smoke runs there (scripts/sanitize.sh). PULTARO_SKIP_SANITIZE=1 leaves that out.
set -euo pipefail
cd "$(dirname "$0")/.."
PULTARO_WERROR=ON bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 600
BUILD_DIR="$BUILD_DIR" bash scripts/check-install.sh
if [ -z "${PULTARO_SKIP_SANITIZE:-}" ]; then
  bash scripts/sanitize.sh
fi
