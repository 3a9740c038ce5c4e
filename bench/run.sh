#!/usr/bin/env bash
# Builds Korvane and its benchmarks in Release and measures, in one run: the window's full refresh
# with 1 to 4 emulated disks, the decoding and formatting it is made of, `korvane --report -`
# and `korvane --json -` against libatasmart's `skdump --load`, resident memory against a minimal Qt program, memory
# and resources across 1000 refreshes, the event loop's longest stall during a refresh of 24 slow
# drives, 10000 refreshes through a failing driver, and the cost of idling. Prints a summary at the end.
#   bash bench/run.sh            (KORVANE_BENCH_IDLE_SECONDS=180 sets the idle window)
# Every run of the desktop program gets a scratch home and settings folder, emulated disks, the
# offscreen platform and the "Power ON" option, so nothing here can power the machine off.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
install_missing $KORVANE_BUILD_PACKAGES $KORVANE_RUN_PACKAGES $KORVANE_BENCH_PACKAGES
idle_seconds=${KORVANE_BENCH_IDLE_SECONDS:-180}
build=${KORVANE_BENCH_BUILD:-$top/build-bench}
echo "== Building Korvane and the benchmarks (Release) in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF \
  -DKORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
bin="$build/bin"
out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"

# The scratch environment every run below inherits. `started` holds the programs of ours still
# running, ended if the script stops early.
scratch=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" XDG_STATE_HOME="$scratch/state"
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.core.qobject.connect=false"
unset DISPLAY WAYLAND_DISPLAY
drives="$top/tests/fixtures/drives/four-disks"
export KORVANE_DRIVES="$drives"

# settings FOLDER MINUTES: options in FOLDER/Quibrant/Korvane.conf. The hottest emulated disk is
# 52 C, below the critical 60, and "Power ON" never powers off in any case.
settings() {
  mkdir -p "$1/Quibrant"
  printf '[Main]\nUpdateTime=%s\nWarnTemp=60\nShowWarn=1\nPlayWarn=1\nWhatToDo=0\nAutoRun=0\n' \
    "$2" >"$1/Quibrant/Korvane.conf"
}
settings "$XDG_CONFIG_HOME" 120

{
  echo "cpu=$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)"
  echo "cores=$(nproc)"
  echo "memory=$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "system=$(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
  echo "qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')"
  echo "compiler=$(c++ --version | head -n 1)"
  echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
} >"$out/machine.txt"

echo "== Benchmarks: refresh, decoding, formatting (medians of 10 repetitions)"
for b in refresh decode; do
  "$bin/korvane_bench_$b" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null 2>"$out/$b.err"
done

echo "== korvane --report - and --json - against skdump --load"
python3 "$top/bench/make_blob.py" "$drives/2" "$out/drive2.blob"
mkdir -p "$scratch/one-drive"
cp -r "$drives/2" "$scratch/one-drive/2"
hyperfine -N --warmup 10 --runs 100 --export-json "$out/report.json" \
  -n "korvane --report - (4 disks)" "$bin/korvane --report -" \
  -n "korvane --report - (1 disk)" "env KORVANE_DRIVES=$scratch/one-drive $bin/korvane --report -" \
  -n "korvane --json - (4 disks)" "$bin/korvane --json -" \
  -n "korvane --json - (1 disk)" "env KORVANE_DRIVES=$scratch/one-drive $bin/korvane --json -" \
  -n "skdump --load (1 disk)" "skdump --load=$out/drive2.blob" \
  -n "korvane --version" "$bin/korvane --version" >/dev/null
peak() {  # peak resident kB of 21 runs of a command, one a line
  for _ in $(seq 21); do /usr/bin/time -f %M -o "$scratch/time" "$@" >/dev/null; cat "$scratch/time"; done
}
peak "$bin/korvane" --report - >"$out/peak-korvane4.txt"
KORVANE_DRIVES="$scratch/one-drive" peak "$bin/korvane" --report - >"$out/peak-korvane1.txt"
peak "$bin/korvane" --json - >"$out/peak-json4.txt"
KORVANE_DRIVES="$scratch/one-drive" peak "$bin/korvane" --json - >"$out/peak-json1.txt"
# Libraries the command loads for a report, from the dynamic loader's own account.
LD_DEBUG=libs "$bin/korvane" --report - 2>&1 >/dev/null | grep -o 'calling init: [^ ]*' |
  sed 's/calling init: //' >"$out/report-libraries.txt"
peak skdump --load="$out/drive2.blob" >"$out/peak-skdump.txt"
# Helper processes a scan starts: the machine's own driver (the helper finds no disk it may
# read on a machine without ATA disks, and answers with an error; a spawn is a spawn).
strace -f -qq -e trace=execve -o "$scratch/strace" env -u KORVANE_DRIVES "$bin/korvane" --report - \
  >/dev/null 2>&1 || true
echo "helper_spawns_per_report=$(grep -c 'execve(".*korvane-smart-helper"' "$scratch/strace" || true)" \
  >"$out/helper.txt"
strace -f -qq -e trace=execve,clone,clone3,fork,vfork -o "$scratch/strace" "$bin/korvane" --report - \
  >/dev/null 2>&1
echo "processes_per_emulated_report=$(grep -cE 'clone|fork' "$scratch/strace" || true)" \
  >>"$out/helper.txt"

# status PID: one line of the process's resident figures.
status() {
  local pid=$1
  printf 'rss_kib=%s pss_kib=%s anon_kib=%s threads=%s fds=%s\n' \
    "$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")" \
    "$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")" \
    "$(awk '/^Anonymous/ {print $2}' "/proc/$pid/smaps_rollup")" \
    "$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 | wc -l)" \
    "$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)"
}
# measure NAME COMMAND...: starts the program 5 times, reads it 5 s after start, ends it. The
# `korvane` command replaces itself with the desktop program (same process), so what is read is
# the desktop program as a user's start gives it.
measure() {
  local name=$1 pid
  shift
  for _ in 1 2 3 4 5; do
    "$@" >/dev/null 2>&1 &
    pid=$!
    started=("$pid")
    sleep 5
    status "$pid" >>"$out/memory-$name.txt"
    kill -TERM "$pid"
    wait "$pid" || true
    started=()
  done
}
echo "== Resident memory after start-up: Korvane and a minimal Qt program (5 runs each)"
measure korvane "$bin/korvane"
measure minimal "$bin/korvane-minimal-qt"

echo "== 1000 refreshes: memory, heap, descriptors, threads, processes, widgets"
"$bin/korvane-soak" --refreshes 1000 --warn-temp 60 >"$out/soak.txt" 2>/dev/null
"$bin/korvane-soak" --refreshes 1000 --warn-temp 45 >"$out/soak-alarm.txt" 2>/dev/null
# The same disks with the second in standby: each refresh asks it its power mode and nothing else
# (device_commands 1:1), the three awake disks get their four commands each.
standby_drives=$(mktemp -d)
cp -r "$drives"/. "$standby_drives"/
: >"$standby_drives/1/standby"
KORVANE_DRIVES=$standby_drives "$bin/korvane-soak" --refreshes 100 --warn-temp 60 \
  >"$out/soak-standby.txt" 2>/dev/null
rm -rf "$standby_drives"

echo "== The event loop's longest stall while 24 drives answering in 100 ms are refreshed"
"$bin/korvane_bench_stall" --delay-ms 100 --refreshes 3 >"$out/stall.txt" 2>/dev/null
cat "$out/stall.txt"

echo "== 10000 refreshes through a driver that fails at random (stops at the first stale temperature)"
"$bin/korvane-fault-soak" --refreshes 10000 --warm-up 1000 >"$out/fault-soak.txt"
cat "$out/fault-soak.txt"

echo "== Idle for $idle_seconds s: CPU time and wake-ups (refresh period 120 min, and 1 min)"
# sample PID: CPU nanoseconds and context switches summed over all threads, and the thread count.
sample() {
  local pid=$1 t cpu=0 switches=0 threads=0
  for t in /proc/"$pid"/task/*; do
    cpu=$((cpu + $(cut -d' ' -f1 "$t/schedstat")))
    switches=$((switches + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status")))
    threads=$((threads + 1))
  done
  echo "$cpu $switches $threads"
}
settings "$scratch/config-1min" 1
"$bin/korvane" >/dev/null 2>&1 &
idle=$!
started=("$idle")
# Its own runtime folder too: one Korvane runs per session, and these are two sessions.
mkdir -p "$scratch/run-1min"
chmod 700 "$scratch/run-1min"
XDG_CONFIG_HOME="$scratch/config-1min" XDG_RUNTIME_DIR="$scratch/run-1min" "$bin/korvane" >/dev/null 2>&1 &
ticking=$!
started+=("$ticking")
sleep 40  # past start-up, and past the 30 s after which Qt's idle pool threads leave
read -r idle_cpu0 idle_sw0 idle_th0 < <(sample "$idle")
read -r tick_cpu0 tick_sw0 tick_th0 < <(sample "$ticking")
sleep "$idle_seconds"
read -r idle_cpu1 idle_sw1 idle_th1 < <(sample "$idle")
read -r tick_cpu1 tick_sw1 tick_th1 < <(sample "$ticking")
idle_children=$(cat /proc/"$idle"/task/*/children | wc -w)
tick_children=$(cat /proc/"$ticking"/task/*/children | wc -w)
{
  echo "seconds=$idle_seconds"
  echo "idle_cpu_ns=$((idle_cpu1 - idle_cpu0)) idle_switches=$((idle_sw1 - idle_sw0))" \
    "idle_threads=$idle_th0/$idle_th1 idle_children=$idle_children"
  echo "tick_cpu_ns=$((tick_cpu1 - tick_cpu0)) tick_switches=$((tick_sw1 - tick_sw0))" \
    "tick_threads=$tick_th0/$tick_th1 tick_children=$tick_children"
} >"$out/idle.txt"
for pid in "$idle" "$ticking"; do
  kill -TERM "$pid"
  wait "$pid" || true
done
started=()

echo "== Summary (also in $out/summary.md)"
python3 "$top/bench/summarize.py" "$out" | tee "$out/summary.md"
