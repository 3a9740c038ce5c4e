#!/usr/bin/env bash
# Takes the screenshots that the AppStream entry names: the real program on a virtual X display
# with trayer as the notification area, reading the emulated drives of
# tests/fixtures/drives/nvme-and-ata, with its settings, state and runtime folders in a temporary
# folder (the user's own are never touched). Writes ata-disk.png (the first ATA disk's page, with
# the tray icon's temperature warning) and nvme-drive.png (the healthy NVMe drive's page).
# Needs xvfb, trayer, xdotool, x11-xserver-utils and imagemagick.
# Usage: take-screenshots.sh KORVANE [FOLDER]   (KORVANE: a built korvane command; FOLDER: this one)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvane=$(realpath "$1")
out=$(realpath "${2:-$here}")
drives=$(realpath "$here/../../tests/fixtures/drives/nvme-and-ata")
convert=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime KORVANE_DRIVES=$drives
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
korvane=$1
work=$2
trayer --edge top --align right --widthtype pixel --width 120 --height 28 &
panel=$!
sleep 2
# After the first client is connected, so that the server keeps the background.
xsetroot -solid '#5b7a99'
"$korvane" &
program=$!
for _ in $(seq 100); do
  xdotool search --name '^Korvane$' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 3
# The main window is the largest of the program's windows named Korvane.
window="" largest=0
for candidate in $(xdotool search --name '^Korvane$'); do
  eval "$(xdotool getwindowgeometry --shell "$candidate")"
  if [ $((WIDTH * HEIGHT)) -gt "$largest" ]; then largest=$((WIDTH * HEIGHT)); window=$candidate; fi
done
xdotool windowmove "$window" 580 110
sleep 1
# Pages: volumes, drives, two ATA disks, two NVMe drives. Shot 2 is the first ATA disk, shot 4
# the first NVMe drive.
for page in 1 2 3 4; do
  xdotool windowfocus "$window"
  xdotool key --window "$window" ctrl+Tab
  sleep 2
  import -window root "$work/screen-$page.png"
done
kill "$program" "$panel"
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$korvane" "$work"

# The top right corner of the screen: the tray icon, its balloon and the window.
"$convert" "$work/screen-2.png" -crop 460x500+564+0 +repage -strip "$out/ata-disk.png"
"$convert" "$work/screen-4.png" -crop 460x500+564+0 +repage -strip "$out/nvme-drive.png"
echo "Wrote $out/ata-disk.png and $out/nvme-drive.png"
