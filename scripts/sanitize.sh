#!/usr/bin/env bash
# Builds the tests and the fuzz targets with clang and the address and undefined-behaviour
# sanitizers in a build folder of their own, then runs every test there and each fuzz target
# for a fixed number of inputs from its seed corpus (the fuzz_*_smoke tests).
# Any sanitizer report fails the run. Expects scripts/setup.sh to have installed the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${ASAN_BUILD_DIR:-build-asan}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPULTARO_FUZZ=ON -DPULTARO_BUILD_BENCH=OFF ${PULTARO_FUZZ_RUNS:+-DPULTARO_FUZZ_RUNS=$PULTARO_FUZZ_RUNS} >/dev/null
cmake --build "$BUILD_DIR" -j2 >/dev/null
echo "Built with the sanitizers in $BUILD_DIR" >&2

# Every sanitized process writes its reports to a file of its own here, so that a report from a
# program a test starts (the companion, the server) fails the run as well, whatever the test
# makes of that program's exit status.
reports="$PWD/$BUILD_DIR/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 900 || status=$?
for report in "$reports"/*; do
  # A process that only applied suppressions leaves a file with nothing to report.
  grep -qE 'ERROR: |runtime error' "$report" 2>/dev/null || continue
  echo "Sanitizer report $report:" >&2
  cat "$report" >&2
  status=1
done
exit "$status"
