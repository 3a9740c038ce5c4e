#!/usr/bin/env bash
# The manual page, bash completion and AppStream entry as `cmake --install` puts them, read by the
# tools that read them on a user's machine:
#   1. `man --warnings` renders korvane(1) without a warning, and its OPTIONS name every option
#      of `korvane --help`;
#   2. bash-completion finds the completion where it looks (bash-completion/completions/ below a
#      data folder) and, in a real bash, offers every option of the help, files after an option
#      that takes one, and --wake after a scan's file;
#   3. `appstreamcli validate` accepts the AppStream entry, whose desktop entry is installed,
#      whose newest release is the project's version and whose screenshots are pictures of this
#      repository;
#   4. debian/changelog is at the project's version.
# Usage: documentation-test.sh BUILD_DIR STAGE SOURCE_DIR KORVANE VERSION
set -u
build=$1
stage=$2
source=$3
korvane=$4
version=$5
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in man appstreamcli dpkg-parsechangelog python3; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (scripts/packages.sh lists its package)"; exit 1; }
done

rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr --component desktop >"$stage.log" 2>&1 ||
  { echo "FAIL: cmake --install --component desktop: $(cat "$stage.log")"; exit 1; }
share=$stage/usr/share

mapfile -t options < <("$korvane" --help | grep -oE '^  --[a-z][a-z-]*')
options=("${options[@]#  }")
[ "${#options[@]}" -ge 5 ] || { echo "FAIL: too few options in korvane --help: ${options[*]}"; exit 1; }
echo "options of korvane --help: ${options[*]}"

# 1. The manual page, rendered as lintian renders it, then as a reader sees it.
page=$share/man/man1/korvane.1
if [ ! -f "$page" ]; then
  fail "no manual page at $page"
else
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  options_section=$(echo "$text" | sed -n '/^OPTIONS$/,/^[A-Z]/p')
  for option in "${options[@]}"; do
    echo "$options_section" | grep -qE "^ {7}$option( |,|\$)" ||
      fail "the manual page's OPTIONS have no entry for $option"
  done
  for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    echo "$text" | grep -qx "$section" || fail "the manual page has no $section section"
  done
  echo "$text" | grep -q KORVANE_DRIVES || fail "the manual page does not name KORVANE_DRIVES"
fi

# 2. Completion in a real bash, loaded by bash-completion from the staged data folder.
completion=$share/bash-completion/completions/korvane
if [ ! -f "$completion" ]; then
  fail "no bash completion at $completion"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/home"
  touch "$work/drives.json"
  mapfile -t offers < <(cd "$work" && HOME=$work/home XDG_DATA_DIRS=$share \
    bash --norc --noprofile "$here/complete-korvane.sh" "korvane " "korvane --json " \
    "korvane --report drives.json " "korvane --history drives.json ")
  for option in "${options[@]}"; do
    [[ " ${offers[0]:-} " == *" $option "* ]] || fail "completion does not offer $option: ${offers[0]:-}"
  done
  [[ " ${offers[1]:-} " == *" drives.json "* && " ${offers[1]:-} " == *" - "* ]] ||
    fail "after --json completion offers '${offers[1]:-}', not the files and -"
  [ "${offers[2]:-}" = "--wake" ] || fail "after a report's file completion offers '${offers[2]:-}'"
  [ -z "${offers[3]:-}" ] || fail "after --history's file completion offers '${offers[3]:-}'"
fi

# 3. The AppStream entry.
mapfile -t entries < <(find "$share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
if [ "${#entries[@]}" -ne 1 ]; then
  fail "not one AppStream entry in $share/metainfo: ${entries[*]}"
else
  entry=${entries[0]}
  appstreamcli validate --no-net "$entry" >"$stage.appstream" 2>&1 ||
    fail "appstreamcli validate: $(cat "$stage.appstream")"
  id=$(basename "$entry" .metainfo.xml)
  grep -q "<id>$id</id>" "$entry" || fail "$entry is not named after its id"
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$entry")
  [ -f "$share/applications/$launchable" ] ||
    fail "the entry's desktop id '$launchable' is not an installed desktop entry"
  python3 "$here/metainfo_check.py" "$entry" "$source" "$version" || failures=$((failures + 1))
fi

# 4. The Debian package's version.
changelog_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog is at $changelog_version, the project at $version"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
