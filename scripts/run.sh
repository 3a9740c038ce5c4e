#!/usr/bin/env bash
# Installs what is missing, builds Korvane and starts it. Arguments are passed to korvane.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
install_missing $KORVANE_BUILD_PACKAGES $KORVANE_RUN_PACKAGES
echo "== Building Korvane in $top/build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)"
echo "== Starting $top/build/bin/korvane $*"
exec "$top/build/bin/korvane" "$@"
