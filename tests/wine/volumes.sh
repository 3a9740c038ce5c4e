#!/bin/bash
# The volume list of korvane.exe under Wine (the "volumes" of --json): Wine's fixed drives, the
# drive letters of the prefix's dosdevices folder (C: among them), each with the total and free
# space of the folder it maps, as statvfs (and df) tell them on Linux.
# Usage: volumes.sh KORVANE_EXE WINE_PREFIX DRIVES_FOLDER
set -euo pipefail
exe=$1 prefix=$2 drives=$3
json=$(mktemp)
trap 'rm -f "$json"' EXIT
KORVANE_DRIVES="Z:${drives//\//\\}" "$(dirname "$0")/wine.sh" run "$prefix" "$exe" --json - >"$json"
df -B1 --output=target,size,avail "$prefix/drive_c"

/usr/bin/python3 - "$json" "$prefix" <<'PY'
import json, os, sys

volumes = json.load(open(sys.argv[1]))["volumes"]
dosdevices = os.path.join(sys.argv[2], "dosdevices")
# The space of a busy file system moves between two looks at it.
slack = 256 * 1024 * 1024

letters = {}
for name in os.listdir(dosdevices):
    target = os.path.realpath(os.path.join(dosdevices, name))
    if len(name) == 2 and name[1] == ":" and os.path.isdir(target):
        letters[name[0].upper() + ":\\"] = target

failures = []
roots = [v["root"] for v in volumes]
print("listed:", roots, "  Wine's drives:", sorted(letters))
if "C:\\" not in roots:
    failures.append("C: is not listed")
for v in volumes:
    root = v["root"]
    if root not in letters:
        failures.append(f"{root} is not one of Wine's drives")
        continue
    s = os.statvfs(letters[root])
    total, free = s.f_blocks * s.f_frsize, s.f_bavail * s.f_frsize
    print(f"{root} -> {letters[root]}: {v['fileSystem']}, total {v['totalBytes']} (statvfs "
          f"{total}), free {v['freeBytes']} (statvfs {free})")
    if v["type"] != "FIXED DRIVE" or not v["queried"]:
        failures.append(f"{root}: type {v['type']}, queried {v['queried']}")
    if not v["fileSystem"] or v["maxNameLength"] <= 0:
        failures.append(f"{root}: no file system or name length")
    if v["totalBytes"] != total:
        failures.append(f"{root}: total {v['totalBytes']}, the folder's file system has {total}")
    if abs(v["freeBytes"] - free) > slack:
        failures.append(f"{root}: free {v['freeBytes']}, the folder's file system has {free}")
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
PY
