#!/bin/bash
# Cross-builds korvane.exe and the Windows unit tests with MinGW-w64 into BUILD_DIR.
# Usage: build-windows.sh SOURCE_DIR BUILD_DIR [COMPILER_LAUNCHER] [RENDER_ART]
# RENDER_ART, the Linux build's korvane-render-art, paints the pictures the Windows programs embed
# into BUILD_DIR/artwork first.
set -euo pipefail
src=$1 build=$2 launcher=${3:-} render_art=${4:-}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "MinGW-w64 is missing: install g++-mingw-w64-x86-64-posix (scripts/packages.sh)" >&2
  exit 1
fi
args=(-S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" -DKORVANE_BUILD_TESTS=ON)
[ -n "$launcher" ] && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
if [ -n "$render_art" ]; then
  QT_QPA_PLATFORM=offscreen "$render_art" "$build/artwork"
  args+=(-DKORVANE_ARTWORK_DIR="$build/artwork")
fi
start=$SECONDS
cmake "${args[@]}" >/dev/null
# Also the desktop program and the probe its test reads it with (desktop.sh).
cmake --build "$build" --target korvane korvane-desktop windows_tests window_probe
echo "== korvane.exe, korvane-desktop.exe and the tests built in $((SECONDS - start)) s"
