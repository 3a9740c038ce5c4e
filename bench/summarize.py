#!/usr/bin/env python3
"""Prints the summary of one `bench/run.sh` run as Markdown: summarize.py RESULTS_FOLDER"""
import json
import os
import re
import statistics
import sys

FRAME_MS = 1000 / 60


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        return f.read()


def medians(folder, name):
    """name -> (real, cpu) medians in the benchmark's own unit, and the unit."""
    data = json.loads(load(folder, name))
    result = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            result[b["run_name"]] = (b["real_time"], b["cpu_time"], b["time_unit"])
    return result


def ms(value, unit):
    return value * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]


def fields(line):
    return {k: v for k, v in re.findall(r"(\w+)=(\S+)", line)}


def main(folder):
    machine = dict(line.split("=", 1) for line in load(folder, "machine.txt").splitlines())
    p = print
    p(f"Machine: {machine['cpu']}, {machine['cores']} cores, {machine['memory']}; "
      f"{machine['system']}; Qt {machine['qt']}; {machine['compiler']}. "
      f"Load average at the start: {machine['load']}. Taken {machine['date']}.")
    p()

    refresh = medians(folder, "refresh.json")
    p("Full refresh of the window, offscreen (median of 10 repetitions):")
    p()
    p("| Disks | Wall time | CPU time | Share of a 60 Hz frame |")
    p("|---|---|---|---|")
    walls = {}
    for n in range(1, 5):
        real, cpu, unit = refresh[f"BM_Refresh/{n}"]
        walls[n] = ms(real, unit)
        p(f"| {n} | {ms(real, unit):.2f} ms | {ms(cpu, unit):.2f} ms | "
          f"{ms(real, unit) / FRAME_MS:.2f} |")
    p()
    per_drive = (walls[4] - walls[1]) / 3
    p(f"Each further disk adds {per_drive:.2f} ms (slope from 1 to 4 disks); the rest, "
      f"{walls[1] - per_drive:.2f} ms, is the volume list, the window's repaint and the tray.")
    for name, text in [("BM_RefreshSameIcon/4", "4 disks, tray picture unchanged"),
                       ("BM_RefreshWithAlarm/4", "4 disks, alarm balloon at every refresh")]:
        real, cpu, unit = refresh[name]
        p(f"- {text}: {ms(real, unit):.2f} ms")
    real, cpu, unit = refresh["BM_PaintTrayIcon"]
    p(f"- painting the tray picture (5 sizes): {ms(real, unit):.3f} ms")
    p()

    decode = medians(folder, "decode.json")
    p("Where the time goes without the window (median of 10 repetitions):")
    p()
    p("| What | Time |")
    p("|---|---|")
    rows = [
        ("BM_DecodeDrive", "Decoding one disk (IDENTIFY + attributes + thresholds)"),
        ("BM_DecodeIdentify", "  IDENTIFY alone"),
        ("BM_DecodeAttributes", "  attributes and thresholds alone"),
        ("BM_DrivePageTexts", "Texts of one drive page (caption, labels, list rows)"),
        ("BM_DriveReportLines", "Report lines of one disk"),
        ("BM_FormatAttributeLine", "Format: one attribute report line (9 fields)"),
        ("BM_FormatListRow", "Format: one attribute list row (2 calls)"),
        ("BM_FormatTooltipLine", "Format: one tooltip line"),
        ("BM_FormatGeometryLabel", "Format: the geometry label"),
        ("BM_SummarizeFourDrives", "Tray summary of 4 disks"),
        ("BM_HeadlessScan/1", "Whole scan, 1 emulated disk (file reads included)"),
        ("BM_HeadlessScan/4", "Whole scan, 4 emulated disks"),
        ("BM_VolumeList", "Volume list of this machine"),
    ]
    for key, text in rows:
        real, cpu, unit = decode[key]
        value = ms(real, unit)
        shown = f"{value * 1000:.3f} µs" if value < 0.01 else f"{value:.3f} ms"
        p(f"| {text} | {shown} |")
    p()

    report = json.loads(load(folder, "report.json"))["results"]
    wall = {r["command"]: statistics.median(r["times"]) * 1000 for r in report}
    peaks = {name: statistics.median(int(x) for x in load(folder, f"peak-{name}.txt").split())
             for name in ("korvane4", "korvane1", "json4", "json1", "skdump")}
    sk = wall["skdump --load (1 disk)"]
    rows = [("`korvane --report -`, 4 emulated disks", "korvane --report - (4 disks)", "korvane4"),
            ("`korvane --report -`, 1 emulated disk", "korvane --report - (1 disk)", "korvane1"),
            ("`korvane --json -`, 4 emulated disks", "korvane --json - (4 disks)", "json4"),
            ("`korvane --json -`, 1 emulated disk", "korvane --json - (1 disk)", "json1")]
    p("Whole process, one scan to standard output (median of 100 runs; peak memory median of 21):")
    p()
    p("| Command | Wall time | Peak resident memory | Wall time / skdump (goal ≤ 0.5) "
      "| Peak memory / skdump (goal ≤ 1.5) |")
    p("|---|---|---|---|---|")
    for label, command, peak in rows:
        p(f"| {label} | {wall[command]:.2f} ms | {peaks[peak] / 1024:.2f} MiB | "
          f"{wall[command] / sk:.2f} | {peaks[peak] / peaks['skdump']:.2f} |")
    p(f"| `skdump --load=FILE`, the same disk | {sk:.2f} ms | {peaks['skdump'] / 1024:.2f} MiB "
      f"| 1 | 1 |")
    p()
    p(f"`korvane --version`, which starts and ends the same command without scanning, takes "
      f"{wall['korvane --version']:.2f} ms.")
    libraries = load(folder, "report-libraries.txt").split()
    qt = [name for name in libraries if "libQt" in name]
    p(f"Libraries the dynamic loader initialises for `korvane --report -`: {len(libraries)} "
      f"({', '.join(os.path.basename(name) for name in libraries)}); Qt libraries among them: "
      f"{len(qt)}.")
    helper = dict(line.split("=", 1) for line in load(folder, "helper.txt").splitlines())
    p(f"Helper processes per scan with the machine's own driver: "
      f"{helper['helper_spawns_per_report']}; processes or threads started by a scan of "
      f"emulated disks: {helper['processes_per_emulated_report']}.")
    p()

    def mem(name):
        runs = [fields(line) for line in load(folder, f"memory-{name}.txt").splitlines()]
        return {k: statistics.median(float(r[k]) for r in runs) for k in runs[0]}

    kor, mini = mem("korvane"), mem("minimal")
    p("Resident memory 5 s after start, window and tray icon shown (median of 5 runs):")
    p()
    p("| Program | Resident | Proportional (PSS) | Anonymous | Threads | Descriptors |")
    p("|---|---|---|---|---|---|")
    for label, m in [("Korvane, 4 emulated disks", kor), ("Minimal Qt 6 Widgets program", mini)]:
        p(f"| {label} | {m['rss_kib'] / 1024:.1f} MiB | {m['pss_kib'] / 1024:.1f} MiB | "
          f"{m['anon_kib'] / 1024:.1f} MiB | {m['threads']:.0f} | {m['fds']:.0f} |")
    p()
    p(f"Ratio of resident memory: {kor['rss_kib'] / mini['rss_kib']:.2f} (goal: at most 1.25); "
      f"of anonymous memory: {kor['anon_kib'] / mini['anon_kib']:.2f}.")
    p()

    for name, text in [("soak.txt", "no alarm"),
                       ("soak-alarm.txt", "alarm, balloon and sound at every refresh")]:
        phases = [fields(line) for line in load(folder, name).splitlines()]
        p(f"{int(phases[-1]['refreshes']) - 1} refreshes by the refresh timer after start-up, "
          f"4 disks, {text}:")
        p()
        p("| Refreshes so far | Resident | Heap in use | Descriptors | Threads | Child processes "
          "| Widgets | Objects |")
        p("|---|---|---|---|---|---|---|---|")
        for f in phases:
            p(f"| {f['refreshes']} | {int(f['rss_kib']) / 1024:.2f} MiB | "
              f"{int(f['heap_bytes']) / 1024:.0f} KiB | {f['fds']} | {f['threads']} | "
              f"{f['children']} | {f['widgets']} | {f['objects']} |")
        p()
        hundred = next(f for f in phases if f["refreshes"] == "101")
        first, last = phases[0], phases[-1]
        p(f"From start-up to the last refresh: resident "
          f"{int(last['rss_kib']) - int(first['rss_kib']):+d} KiB, heap "
          f"{(int(last['heap_bytes']) - int(first['heap_bytes'])) / 1024:+.0f} KiB; after the "
          f"first 100 refreshes: resident {int(last['rss_kib']) - int(hundred['rss_kib']):+d} KiB, "
          f"heap {(int(last['heap_bytes']) - int(hundred['heap_bytes'])) / 1024:+.1f} KiB. "
          f"Power-off requests: {last['power_requests']}.")
        p()

    standby = [fields(line) for line in load(folder, "soak-standby.txt").splitlines()]
    p(f"The same 4 disks with the second in standby, {int(standby[-1]['refreshes']) - 1} "
      f"refreshes: commands each device received in the last refresh (device:commands), "
      f"{standby[-1]['device_commands']}; the sleeping disk gets the power question alone.")
    p()

    stalls = [fields(line) for line in load(folder, "stall.txt").splitlines()]
    p(f"The event loop's longest stall while {stalls[0]['drives']} emulated drives that answer each "
      f"command in {stalls[0]['delay_ms']} ms are refreshed ({stalls[0]['refreshes']} refreshes; "
      f"goal under 50 ms):")
    p()
    p("| Reading | Longest stall | Slowest refresh |")
    p("|---|---|---|")
    for s in stalls:
        where = ("on a thread of its own (the program)" if s["reading"] == "thread"
                 else "in the refresh's own call (before)")
        p(f"| {where} | {float(s['longest_stall_ms']):.1f} ms | "
          f"{float(s['slowest_refresh_ms']) / 1000:.2f} s |")
    p()

    lines = load(folder, "idle.txt").splitlines()
    seconds = int(lines[0].split("=")[1])
    idle, tick = fields(lines[1]), fields(lines[2])
    # Ticks come 60 s, 120 s... after start; the window runs from 40 s to 40 s + seconds.
    ticks = sum(1 for k in range(1, 1000) if 40 < 60 * k < 40 + seconds)
    per_tick = (int(tick["tick_cpu_ns"]) - int(idle["idle_cpu_ns"])) / max(ticks, 1) / 1e6
    p(f"Idle for {seconds} s after start-up (CPU time and context switches of all threads):")
    p()
    p("| Refresh period | CPU time | Wake-ups (context switches) | Threads | Child processes |")
    p("|---|---|---|---|---|")
    p(f"| 120 min (no tick in the window) | {int(idle['idle_cpu_ns']) / 1e6:.2f} ms | "
      f"{idle['idle_switches']} | {idle['idle_threads']} | {idle['idle_children']} |")
    p(f"| 1 min ({ticks} ticks) | {int(tick['tick_cpu_ns']) / 1e6:.2f} ms | "
      f"{tick['tick_switches']} | {tick['tick_threads']} | {tick['tick_children']} |")
    p()
    p(f"One timer tick (a full refresh, the window on show) costs about {per_tick:.1f} ms "
      f"of CPU time.")


if __name__ == "__main__":
    main(sys.argv[1])
