#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors, runs every test, then builds and runs
# the tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the run tests alone
# under ThreadSanitizer (the runs read ahead on a second thread), and runs each fuzz target for 60
# seconds (GATHERLY_FUZZ_SECONDS; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs="${GATHERLY_JOBS:-2}"
# Where ccache is installed, a clone anywhere reuses what another clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATHERLY_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGATHERLY_WERROR=ON -DGATHERLY_SANITIZE=ON -DGATHERLY_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE no-sanitizer

# Only the run tests and what they link, at -O1: the stage stays a few minutes.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DGATHERLY_WERROR=ON -DGATHERLY_TSAN=ON -DGATHERLY_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target test_runs
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -LE no-sanitizer

bash scripts/fuzz.sh "${GATHERLY_FUZZ_SECONDS:-60}"
