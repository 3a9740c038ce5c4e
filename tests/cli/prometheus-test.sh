#!/usr/bin/env bash
# The Prometheus export checked by Prometheus's own tool, and what is written to go with it:
#   1. `promtool check metrics` accepts `korvane --prometheus` for every emulated fixture folder,
#      the odd strings (quotes, backslashes, line feeds, bytes that are not UTF-8) included, and
#      those strings come out escaped;
#   2. the Grafana dashboard is valid JSON and the alert rules pass `promtool check rules`, and
#      every korvane_ metric they name is one the export writes.
# Usage: prometheus-test.sh KORVANE DRIVES_ROOT DASHBOARD RULES
set -u
korvane=$1
drives=$2
dashboard=$3
rules=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0
command -v promtool >/dev/null || { echo "promtool is missing (Debian package prometheus)"; exit 1; }

# 1. Every fixture folder, through promtool's parser and linter.
for folder in "$drives"/*/; do
  name=$(basename "$folder")
  out="$work/$name.prom"
  KORVANE_DRIVES=$folder "$korvane" --prometheus "$out" 2>"$work/err" ||
    fail "$name: korvane --prometheus failed: $(cat "$work/err")"
  if ! promtool check metrics <"$out" >"$work/lint" 2>&1; then
    fail "$name: promtool check metrics: $(cat "$work/lint")"
  elif [ -s "$work/lint" ]; then
    fail "$name: promtool has remarks: $(cat "$work/lint")"
  else
    echo "$name: $(grep -vc '^#' "$out") samples, promtool check metrics accepts them"
  fi
done
odd="$work/odd-strings.prom"
[ -s "$odd" ] || fail "the odd-strings folder was not exported"
grep -qF 'korvane_device_info{device="sdq",kind="ata",model="Quote\" Back\\ New\nLine café",serial="S\"1\\",firmware="F\n\"2"} 1' "$odd" ||
  fail "the ATA drive's strings are not escaped as expected: $(grep device_info "$odd")"
grep -qF 'model="Odd \\\"NVMe\\\" drive",serial="SN'$'\xef\xbf\xbd\xef\xbf\xbd''\"1",firmware="FW\\1"} 1' "$odd" ||
  fail "the NVMe drive's strings are not escaped and mended: $(grep 'kind="nvme"' "$odd")"
iconv -f UTF-8 -t UTF-8 "$odd" >/dev/null 2>&1 || fail "the export is not valid UTF-8"

# 2. The dashboard and the alert rules name metrics that exist.
/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$dashboard" ||
  fail "the dashboard is not valid JSON"
promtool check rules "$rules" >"$work/rules" 2>&1 || fail "promtool check rules: $(cat "$work/rules")"
# The dashboard's queries as recording rules, so that promtool parses each one.
/usr/bin/python3 - "$dashboard" >"$work/dashboard-rules.yml" <<'PY'
import json, sys
rules = []
for panel in json.load(open(sys.argv[1]))["panels"]:
    for target in panel.get("targets", []):
        expr = target["expr"].replace("$instance", ".*")
        rules.append({"record": "dashboard:panel%d:%s" % (panel["id"], target["refId"]), "expr": expr})
print(json.dumps({"groups": [{"name": "dashboard", "rules": rules}]}))
PY
promtool check rules "$work/dashboard-rules.yml" >"$work/rules" 2>&1 ||
  fail "a dashboard query does not parse: $(cat "$work/rules")"
written=$(cat "$work"/*.prom | grep -o '^korvane_[a-z_]*' | sort -u)
for file in "$dashboard" "$rules"; do
  for metric in $(grep -o 'korvane_[a-z_]*' "$file" | sort -u); do
    echo "$written" | grep -qx "$metric" || fail "$(basename "$file") names $metric, which is not written"
  done
done
echo "dashboard and rules: $(grep -o 'korvane_[a-z_]*' "$dashboard" "$rules" | sort -u | wc -l) metric names, all written"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
