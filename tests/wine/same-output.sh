#!/bin/bash
# korvane.exe under Wine writes the same bytes as the Linux build's korvane, for every emulated
# drive folder and every mode of MODES, to standard output and to a file, with the same exit status.
# The JSON's "volumes" member is the system's own volume list (Linux mounts there, Wine's drive
# letters here): it is cut from both documents before they are compared, and volumes.sh checks the
# Windows one against the folders Wine maps. The metrics' scan time is the clock's: its value is
# cut too. The help differs where the systems do (on Windows korvane.exe starts no desktop program
# and there is no history).
# Usage: same-output.sh LINUX_KORVANE KORVANE_EXE WINE_PREFIX DRIVES_DIR
set -uo pipefail
linux=$1 exe=$2 prefix=$3 drives=$4
wine="$(dirname "$0")/wine.sh"

# The modes compared, one a line: the arguments after the program name ("-": standard output).
MODES=(
  "--report -"
  "--json -"
  "--prometheus -"
  "--wake --report -"
  "--prometheus - --wake"
  "--version"
  "--no-such-option"
  "--report"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The Linux command reads the alarm temperatures of the user's options file, which Windows does
# not have: an empty configuration folder gives both the options as they come.
export XDG_CONFIG_HOME=$scratch/config
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
without_volumes() {
  /usr/bin/python3 -c '
import re, sys
text = sys.stdin.buffer.read().decode("utf-8", "surrogateescape")
text = re.sub(r",\n    \"volumes\": \[\n(?:.*?\n)?    \](?=\n)", "", text, flags=re.S)
text = re.sub(r"(?m)^(korvane_scan_timestamp_seconds) [0-9.e+]+$", r"\1 TIME", text)
sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))'
}

# korvane.exe under Wine, its output in $scratch/windows and $scratch/windows.err. When its status
# is not 0 and nothing on its standard error comes from korvane itself, Wine did not run the
# program (a wineserver going away as it started, on a loaded machine): it is run once more, and
# what Wine said is kept in the log.
run_windows() {
  local folder=$1 status
  shift
  KORVANE_DRIVES=$(winpath "$folder") "$wine" run "$prefix" "$exe" "$@" \
    >"$scratch/windows" 2>"$scratch/windows.err"
  status=$?
  if [ $status -ne 0 ] && ! grep -q '^korvane' "$scratch/windows.err"; then
    echo "NOTE $(basename "$folder") $*: Wine ended with $status without a word from korvane" \
      "($(tr -d '\r' <"$scratch/windows.err" | head -3 | tr '\n' ' ')); run again"
    KORVANE_DRIVES=$(winpath "$folder") "$wine" run "$prefix" "$exe" "$@" \
      >"$scratch/windows" 2>"$scratch/windows.err"
    status=$?
  fi
  return $status
}

failures=0 checks=0
compare() {  # what, linux file, windows file, linux status, windows status
  checks=$((checks + 1))
  if [ "$4" != "$5" ]; then
    echo "FAIL $1: exit status $4 on Linux, $5 under Wine"
    [ -s "$scratch/windows.err" ] && sed 's/^/   Wine stderr: /' "$scratch/windows.err" | tr -d '\r'
    failures=$((failures + 1))
  elif ! cmp -s "$2" "$3"; then
    echo "FAIL $1: the bytes differ"
    diff <(od -c "$2") <(od -c "$3") | head -20
    failures=$((failures + 1))
  fi
}

for folder in "$drives"/*/; do
  folder=${folder%/}
  name=$(basename "$folder")
  for mode in "${MODES[@]}"; do
    read -ra args <<<"$mode"
    KORVANE_DRIVES=$folder "$linux" "${args[@]}" >"$scratch/linux" 2>/dev/null
    linux_status=$?
    run_windows "$folder" "${args[@]}"
    windows_status=$?
    without_volumes <"$scratch/linux" >"$scratch/linux.cut"
    without_volumes <"$scratch/windows" >"$scratch/windows.cut"
    compare "$name $mode" "$scratch/linux.cut" "$scratch/windows.cut" $linux_status $windows_status
  done
  # The same into a file named the Windows way.
  for mode in --report --json --prometheus; do
    KORVANE_DRIVES=$folder "$linux" $mode - 2>/dev/null | without_volumes >"$scratch/linux.cut"
    rm -f "$scratch/out"
    KORVANE_DRIVES=$(winpath "$folder") "$wine" run "$prefix" "$exe" $mode \
      "$(winpath "$scratch/out")" 2>"$scratch/windows.err"
    windows_status=$?
    without_volumes <"$scratch/out" >"$scratch/windows.cut" 2>/dev/null
    compare "$name $mode FILE" "$scratch/linux.cut" "$scratch/windows.cut" 0 $windows_status
  done
done

# Self-tests, started on emulated drives that run them in their files: each side gets a fresh copy
# of the folder, and the same words, status and log bytes come out of both.
SELF_TESTS=(
  "ata-self-test-failed --self-test conveyance sda"
  "ata-self-test-failed --self-test abort sda"
  "ata-self-test-failed --self-test long sda"
  "ata-self-test-failed --self-test short sdz"
  "nvme-self-tests --self-test short nvme0"
)
for case in "${SELF_TESTS[@]}"; do
  read -ra args <<<"$case"
  fixture=${args[0]}
  args=("${args[@]:1}")
  for side in linux windows; do
    rm -rf "$scratch/$side-drives"
    cp -r "$drives/$fixture" "$scratch/$side-drives"
  done
  KORVANE_DRIVES=$scratch/linux-drives "$linux" "${args[@]}" >"$scratch/linux" 2>/dev/null
  linux_status=$?
  run_windows "$scratch/windows-drives" "${args[@]}"
  windows_status=$?
  tr -d '\r' <"$scratch/windows" >"$scratch/windows.cut"
  compare "$fixture ${args[*]}" "$scratch/linux" "$scratch/windows.cut" $linux_status $windows_status
  checks=$((checks + 1))
  if ! diff -r "$scratch/linux-drives" "$scratch/windows-drives" >/dev/null; then
    echo "FAIL $fixture ${args[*]}: the drives' files differ afterwards"
    failures=$((failures + 1))
  fi
done

# The help: the shared modes word for word; on Windows no --history, and no desktop program (nor
# its --tray) started by korvane.exe.
"$linux" --help >"$scratch/linux"
"$wine" run "$prefix" "$exe" --help >"$scratch/windows" 2>/dev/null
windows_status=$?
checks=$((checks + 1))
grep -v -e '--history' -e 'history.sqlite' -e '(- for standard output), then exit; the history' \
  -e 'desktop program' -e '--tray' -e "autostart entry" "$scratch/linux" >"$scratch/linux.cut"
grep -v -e 'administrator' "$scratch/windows" | sed 's/--help | --version/--history FILE | --help | --version/' \
  | grep -v -e '--history' >"$scratch/windows.cut"
if [ $windows_status -ne 0 ] || ! cmp -s "$scratch/linux.cut" "$scratch/windows.cut" ||
   grep -q -e '--history' -e 'desktop program' "$scratch/windows" ||
   ! grep -q "administrator" "$scratch/windows"; then
  echo "FAIL --help: not the Linux help without the history and the desktop program"
  diff "$scratch/linux.cut" "$scratch/windows.cut"
  failures=$((failures + 1))
fi

# A folder that does not exist: no output, exit status 1 and the system's text on both.
KORVANE_DRIVES=$drives/no-such-folder "$linux" --report - >"$scratch/linux" 2>"$scratch/linux.err"
linux_status=$?
KORVANE_DRIVES=$(winpath "$drives/no-such-folder") "$wine" run "$prefix" "$exe" --report - \
  >"$scratch/windows" 2>"$scratch/windows.err"
compare "a missing drive folder" "$scratch/linux" "$scratch/windows" $linux_status $?
echo "   Linux:   $(cat "$scratch/linux.err")"
echo "   Windows: $(tr -d '\r' <"$scratch/windows.err")"
checks=$((checks + 1))
if ! grep -q '^korvane: .' "$scratch/windows.err" || grep -q 'Unknown error' "$scratch/windows.err"
then
  echo "FAIL a missing drive folder: no system text under Wine"
  failures=$((failures + 1))
fi

echo "== $checks comparisons, $failures failed"
[ $failures -eq 0 ]
