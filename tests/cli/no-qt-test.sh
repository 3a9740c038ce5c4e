#!/usr/bin/env bash
# The `korvane` command without the desktop's libraries:
#   1. the command depends on no Qt library (its dynamic section and everything ldd resolves);
#   2. each command-line mode (the history's CSV included) runs with no Qt library loaded into the
#      process, as the dynamic loader reports every library it loads (LD_DEBUG=libs);
#   3. without arguments it replaces itself with the desktop program beside its real file (links
#      resolved, never PATH), passing the arguments and the environment through; when that
#      program is missing it says so and ends with status 127.
# Usage: no-qt-test.sh KORVANE DRIVES_FOLDER
set -u
korvane=$1
drives=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0
# The history the --history mode reads: a folder of the test's own, never the user's.
export XDG_STATE_HOME=$work/state

# 1. Dependencies.
needed=$(readelf -d "$korvane" | awk '/\(NEEDED\)/ {print $NF}')
echo "NEEDED: $(echo $needed)"
echo "$needed" | grep -qi 'qt' && fail "the command depends on a Qt library"
ldd "$korvane" | grep -qi 'libQt' && fail "ldd finds a Qt library behind the command"

# 2. The modes, each with the libraries the loader loaded.
# check NAME STATUS OUTPUT_PATTERN ARGS... (an empty pattern: no output is looked for)
check() {
  local name=$1 want=$2 pattern=$3
  shift 3
  KORVANE_DRIVES=$drives LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$korvane" "$@" \
    >"$work/out" 2>"$work/err"
  local status=$?
  cat "$work"/ld.* >"$work/loaded" 2>/dev/null
  rm -f "$work"/ld.*
  [ "$status" -eq "$want" ] || fail "$name: status $status, expected $want: $(cat "$work/err")"
  grep -q 'calling init: .*libc\.so' "$work/loaded" ||
    fail "$name: the loader's report is missing (LD_DEBUG not honoured?)"
  if grep -q 'libQt' "$work/loaded"; then
    fail "$name: Qt libraries loaded: $(grep -o '[^/ ]*libQt[^ ]*' "$work/loaded" | sort -u | tr '\n' ' ')"
  fi
  if [ -n "$pattern" ]; then
    grep -qE -- "$pattern" "$work/out" "$work/err" || fail "$name: no output matching $pattern"
  fi
  echo "$name: status $status, $(grep -c 'calling init' "$work/loaded") libraries initialised, no Qt"
}
check "--report -" 0 'SMART' --report -
check "--json -" 0 '"drives": \[' --json -
check "--report FILE" 0 '' --report "$work/report.txt"
[ -s "$work/report.txt" ] || fail "--report FILE wrote nothing"
check "--prometheus -" 0 '^korvane_scan_success 1$' --prometheus -
check "--prometheus FILE --wake" 0 '' --prometheus "$work/korvane.prom" --wake
grep -q '^korvane_device_info' "$work/korvane.prom" || fail "--prometheus FILE wrote no metrics"
check "--history - (nothing recorded)" 0 '^time,kind,model,serial,celsius,min,max$' --history -
check "--history FILE" 0 '' --history "$work/history.csv"
[ "$(cat "$work/history.csv")" = "time,kind,model,serial,celsius,min,max" ] ||
  fail "--history FILE did not write the header: $(cat "$work/history.csv")"
check "--help" 0 '^Usage: korvane' --help
check "--version" 0 '^korvane [0-9]' --version
check "unknown option" 2 "^korvane: unknown option '--bogus'\$" --bogus
check "unwritable file" 1 'No such file or directory' --json "$work/missing/out.json"

# 3. The hand-over to the desktop program, with a stand-in that records what it was given.
mkdir -p "$work/lib/korvane" "$work/bin" "$work/path"
cp "$korvane" "$work/lib/korvane/korvane"
ln -s ../lib/korvane/korvane "$work/bin/korvane"
cat >"$work/lib/korvane/korvane-desktop" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$0" "$@" "drives=$KORVANE_DRIVES"
exit 7
STANDIN
chmod +x "$work/lib/korvane/korvane-desktop"
printf '#!/bin/sh\necho "from PATH"\n' >"$work/path/korvane-desktop"
chmod +x "$work/path/korvane-desktop"
out=$(cd "$work" && PATH="$work/path:$PATH" KORVANE_DRIVES=/x bin/korvane 2>&1)
status=$?
expected=$(printf '%s\n' "$work/lib/korvane/korvane-desktop" "drives=/x")
[ "$status" -eq 7 ] || fail "the desktop stand-in's status was not passed on: $status ($out)"
[ "$out" = "$expected" ] || fail "the desktop program was not started as expected: $out"
echo "no arguments: started $work/lib/korvane/korvane-desktop through the link, status $status"
rm "$work/lib/korvane/korvane-desktop"
out=$(PATH="$work/path:$PATH" "$work/bin/korvane" 2>&1)
status=$?
[ "$status" -eq 127 ] || fail "missing desktop program: status $status, expected 127"
echo "$out" | grep -q "korvane-desktop: No such file or directory" ||
  fail "missing desktop program: unclear message: $out"
echo "missing desktop program: status $status, $out"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
