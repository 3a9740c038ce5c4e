#!/usr/bin/env bash
# Installs what is missing; builds the fuzz targets with clang and runs each on its seed corpus
# for a few seconds; then builds Korvane, its tests and its benchmarks with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
# Each step says when it starts, in minutes since this script began.
SECONDS=0
step() { echo "== [$((SECONDS / 60)) min $((SECONDS % 60)) s] $*"; }
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
install_missing $KORVANE_BUILD_PACKAGES $KORVANE_RUN_PACKAGES $KORVANE_TEST_PACKAGES
fuzz="$top/build-fuzz"
step "Building the fuzz targets (clang, libFuzzer) in $fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_FUZZ=ON >/dev/null
cmake --build "$fuzz" -j"$(nproc)" --target fuzz_targets
step "Running each fuzz target on its corpus"
bash "$top/fuzz/run.sh" "$fuzz/bin" "${KORVANE_FUZZ_SECONDS:-5}"
build="$top/build-test"
step "Building Korvane, its tests and benchmarks (AddressSanitizer, UndefinedBehaviorSanitizer)" \
  "in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON \
  -DKORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
step "Running the test suite"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A test that hangs fails after 20 minutes (tests that need longer say so themselves) rather
# than holding up the whole run.
status=0
ctest --test-dir "$build" --output-on-failure -j2 --timeout 1200 || status=$?
step "Done (status $status)"
exit "$status"
