#!/usr/bin/env bash
# The export as node_exporter serves it: a real node_exporter, started here on 127.0.0.1 on a free
# port with only its textfile collector, reading a temporary folder into which `korvane
# --prometheus` writes; a scrape of /metrics shows the fixture drives' values and no textfile
# error. A second export replaces the file (renamed into place) and the next scrape shows the new
# drives, their odd strings escaped. node_exporter is stopped by its process id, also on failure.
# Usage: node-exporter-test.sh KORVANE DRIVES_ROOT
set -u
korvane=$1
drives=$2
exporter=/usr/bin/prometheus-node-exporter
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
pid=
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT
export ASAN_OPTIONS=detect_leaks=0
[ -x "$exporter" ] || { echo "$exporter is missing (Debian package prometheus-node-exporter)"; exit 1; }
mkdir "$work/textfile"

# Start it: a free port is taken by the kernel, released and handed over; should another program
# take it in between, the next try gets another.
for try in 1 2 3; do
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$work/textfile" \
    --web.disable-exporter-metrics >"$work/exporter.log" 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    curl -sf --max-time 2 "http://127.0.0.1:$port/metrics" >/dev/null 2>&1 && break 2
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
done
[ -n "$pid" ] || { echo "FAIL: node_exporter did not start: $(cat "$work/exporter.log")"; exit 1; }
echo "node_exporter $pid listens on 127.0.0.1:$port"

scrape() { curl -sf --max-time 5 "http://127.0.0.1:$port/metrics" >"$work/scrape" || fail "scrape failed"; }
expect() {
  grep -qxF -- "$1" "$work/scrape" || fail "not in the scrape: $1"
}

KORVANE_DRIVES=$drives/nvme-and-ata "$korvane" --prometheus "$work/textfile/korvane.prom" ||
  fail "korvane --prometheus failed"
scrape
expect 'node_textfile_scrape_error 0'
expect 'korvane_scan_success 1'
expect 'korvane_device_info{device="sda",firmware="01.06A01",kind="ata",model="WDC WD5000AAKS-00V1A0",serial="WD-WCAT00000001"} 1'
expect 'korvane_device_temperature_celsius{device="sda"} 38'
expect 'korvane_device_temperature_celsius{device="sdb"} 41'
expect 'korvane_device_temperature_celsius{device="nvme0"} 36'
expect 'korvane_device_temperature_celsius{device="nvme1"} 58'
expect 'korvane_ata_attribute_threshold{device="sda",id="5",name="Reallocated Sector Count"} 140'
expect 'korvane_nvme_percentage_used_ratio{device="nvme1"} 1.04'
expect 'korvane_nvme_available_spare_ratio{device="nvme1"} 0.03'
expect 'korvane_nvme_media_errors_total{device="nvme1"} 17'
expect 'korvane_nvme_data_read_bytes_total{device="nvme1"} 9.444732965739297e+24'
expect '# TYPE korvane_nvme_unsafe_shutdowns_total counter'
grep -q "^node_textfile_mtime_seconds{file=\".*korvane.prom\"}" "$work/scrape" ||
  fail "node_exporter did not read korvane.prom"
echo "first scrape: $(grep -c '^korvane_' "$work/scrape") korvane samples"

KORVANE_DRIVES=$drives/odd-strings "$korvane" --prometheus "$work/textfile/korvane.prom" ||
  fail "korvane --prometheus failed on odd strings"
scrape
expect 'node_textfile_scrape_error 0'
expect 'korvane_device_info{device="sdq",firmware="F\n\"2",kind="ata",model="Quote\" Back\\ New\nLine café",serial="S\"1\\"} 1'
expect 'korvane_nvme_percentage_used_ratio{device="nvme0"} 2.5'
grep -q 'device="sda"' "$work/scrape" && fail "the replaced file's drives are still served"
[ "$(ls -A "$work/textfile")" = "korvane.prom" ] || fail "other files in the folder: $(ls -A "$work/textfile")"
echo "second scrape: $(grep -c '^korvane_' "$work/scrape") korvane samples"

kill "$pid"
wait "$pid" 2>/dev/null
kill -0 "$pid" 2>/dev/null && fail "node_exporter $pid still runs"
pid=
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
