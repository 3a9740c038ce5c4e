#!/usr/bin/env bash
# Builds Korvane's Debian package with dpkg-buildpackage and debhelper (debian/), from a copy of
# this tree so that the build leaves nothing in it. Installs what is missing first: the packaging
# tools, then the build dependencies that debian/control names.
# Usage: package.sh [FOLDER]  (default build-package/ at the top of this repository)
# Leaves FOLDER/korvane_<version>_<arch>.deb, the version being project()'s in CMakeLists.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
out=$(realpath -m "${1:-$top/build-package}")

# shellcheck disable=SC2086
install_missing $KORVANE_PACKAGING_PACKAGES

version=$(sed -n 's/^project(Korvane VERSION \([0-9][0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ -z "$version" ] || [ "$changelog_version" != "$version" ]; then
  echo "package.sh: debian/changelog is at version '$changelog_version' but CMakeLists.txt's" \
    "project() at '$version': add a debian/changelog entry for $version (dch -v $version)" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)

# The source as the working tree has it (tracked files and new ones that git does not ignore; no
# build folders), in a folder of its own.
source="$out/source/korvane-$version"
echo "== Copying the source to $source"
rm -rf "$out/source"
mkdir -p "$source"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar --null --files-from=- --create --file=-) | tar --extract --file=- --directory="$source"
else
  tar --create --file=- --directory="$top" --exclude='./build*' --exclude=./out --exclude=./.git . |
    tar --extract --file=- --directory="$source"
fi

if ! (cd "$source" && dpkg-checkbuilddeps); then
  echo "== Installing the build dependencies that debian/control names"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq "$source"
fi

# The package's build runs no tests (debian/rules leaves dh_auto_test out; nocheck says so too).
echo "== Building the package with dpkg-buildpackage in $source (log: $out/build.log)"
rm -f "$out"/korvane_*.deb "$out"/korvane-dbgsym_*.*deb "$out"/korvane_*.buildinfo \
  "$out"/korvane_*.changes
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
if ! (cd "$source" && dpkg-buildpackage --build=binary --no-sign -j"$(nproc)") >"$out/build.log" 2>&1
then
  tail -n 40 "$out/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
shopt -s nullglob
results=("$out/source"/korvane_* "$out/source"/korvane-dbgsym_*)
shopt -u nullglob
[ ${#results[@]} -eq 0 ] || mv "${results[@]}" "$out/"
rm -rf "$out/source"

deb="$out/korvane_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "== Built $deb"
echo "   Install it with: sudo apt-get install $deb"
