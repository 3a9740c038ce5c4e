#!/usr/bin/env bash
# Installs what is missing, builds Korvane and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
install_missing $KORVANE_BUILD_PACKAGES $KORVANE_RUN_PACKAGES $KORVANE_TEST_PACKAGES
build="$top/build-test"
echo "== Building Korvane and its tests (AddressSanitizer, UndefinedBehaviorSanitizer) in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "== Running the test suite"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2
