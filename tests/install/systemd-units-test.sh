#!/usr/bin/env bash
# The exporter's systemd units as `cmake --install` puts them: into lib/systemd/system below the
# prefix, the service naming the installed command's real file, the timer every minute, neither
# enabled; `systemd-analyze verify` accepts both in the staged tree (the service's command must
# exist there), and the service's sandbox is reported by `systemd-analyze security --offline`.
# Usage: systemd-units-test.sh BUILD_DIR STAGE PRIVATE_DIR
set -u
build=$1
stage=$2
private=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$stage"
for component in Unspecified exporter; do
  DESTDIR=$stage cmake --install "$build" --prefix /usr --component "$component" >"$stage.log" 2>&1 ||
    { echo "FAIL: cmake --install --component $component: $(cat "$stage.log")"; exit 1; }
done
units=$stage/usr/lib/systemd/system
service=$units/korvane-exporter.service
timer=$units/korvane-exporter.timer
[ -f "$service" ] && [ -f "$timer" ] || { echo "FAIL: units missing under $units: $(ls -R "$stage")"; exit 1; }
[ "$(stat -c %a "$service")" = 644 ] || fail "the service's mode is $(stat -c %a "$service")"

grep -qxF "ExecStart=\"/usr/$private/korvane\" --prometheus \"/var/lib/prometheus/node-exporter/korvane.prom\"" "$service" ||
  fail "unexpected command: $(grep ExecStart "$service")"
[ -x "$stage/usr/$private/korvane" ] || fail "the command the service starts is not installed"
grep -qx 'OnCalendar=minutely' "$timer" || fail "the timer does not run every minute"
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer cannot be enabled"
grep -q '^\[Install\]' "$service" && fail "the service can be enabled on its own; only the timer should"
find "$stage" -name '*.wants' -o -name '*.requires' | grep -q . && fail "something is enabled at install"

if ! command -v systemd-analyze >/dev/null; then
  echo "FAIL: systemd-analyze is missing (Debian package systemd)"
  exit 1
fi
# The staged tree is the root the units are checked in, so the commands they name are looked for
# there; the targets and slices their default dependencies name come from this machine's systemd.
mkdir -p "$stage/etc/systemd/system"
for unit in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
  [ -f "$unit" ] && cp "$unit" "$stage/etc/systemd/system/"
done
if ! systemd-analyze verify --man=no --root="$stage" "$service" "$timer" >"$stage.verify" 2>&1 ||
  [ -s "$stage.verify" ]; then
  fail "systemd-analyze verify: $(cat "$stage.verify")"
else
  echo "systemd-analyze verify accepts both units"
fi
# The exposure score, for the log (0 is the least exposed, 10 the most).
if systemd-analyze security --offline=yes --root="$stage" "$service" >"$stage.security" 2>&1; then
  grep -E '^→ Overall exposure level' "$stage.security"
else
  echo "systemd-analyze security --offline is not available here: $(tail -1 "$stage.security")"
fi
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
