#!/usr/bin/env bash
# Runs the real program on a virtual X display with trayer as the notification area:
#   1. its tray icon is embedded in the panel;
#   2. "Exit" from the tray menu saves the settings and ends the program;
#   3. the end of the session (SIGTERM) saves the settings and ends it too, never refusing;
#   4. started as the autostart entry starts it (--tray), it shows its icon and no window.
# Usage: tray-session-test.sh KORVANE DRIVES_FOLDER
set -u
korvane=$1
drives=$2
for tool in xvfb-run trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KORVANE_DRIVES=$drives ASAN_OPTIONS=detect_leaks=0

cat >"$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -u
korvane=$1
settings=$XDG_CONFIG_HOME/Quibrant/Korvane.conf
fail() { echo "FAIL: $*"; kill "$panel" 2>/dev/null; exit 1; }

trayer --edge top --align right --widthtype pixel --width 120 --height 28 &
panel=$!
sleep 1

start() {
  rm -f "$settings"
  "$korvane" "$@" &
  pid=$!
  for _ in $(seq 100); do
    xdotool search --name '^Korvane$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
}

# Main windows on show: windows named Korvane, viewable and larger than a tray icon.
shown() {
  local count=0 w
  for w in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 100 ] && count=$((count + 1))
  done
  echo "$count"
}
in_panel() {
  xwininfo -root -tree | awk '/"panel"/ {inpanel=1} inpanel && /"Korvane"/ {found=1} END {exit !found}'
}

# 1. The icon sits inside trayer's panel.
start
[ "$(shown)" -eq 1 ] || fail "a start by hand does not show the window ($(shown))"
tree=$(xwininfo -root -tree)
echo "$tree" | awk '/"panel"/ {inpanel=1} inpanel && /"Korvane"/ {found=1} END {exit !found}' ||
  fail "no Korvane window inside the tray panel"
icon=$(echo "$tree" | awk '/"panel"/ {inpanel=1} inpanel && /"Korvane"/ {print $1; exit}')
echo "tray icon window: $icon"

# 2. Tray menu (right button), last item "Exit".
xdotool mousemove --window "$icon" 5 5 click 3
sleep 1
xdotool key Up Return
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Exit from the tray menu did not end the program"
wait "$pid" || fail "Exit ended with status $?"
[ -s "$settings" ] || fail "Exit did not save the settings"
echo "tray menu Exit: saved and ended"

# 3. The session ends.
start
kill -TERM "$pid"
wait "$pid" || fail "the program ended with status $? at the end of the session"
[ -s "$settings" ] || fail "the end of the session did not save the settings"
echo "session end: saved and ended"

# 4. As the autostart entry starts it: the icon alone.
start --tray
sleep 1
in_panel || fail "started with --tray, no icon inside the tray panel"
[ "$(shown)" -eq 0 ] || fail "started with --tray, the window is on show"
kill -TERM "$pid"
wait "$pid" || fail "the program started with --tray ended with status $?"
echo "autostart: the icon without the window"
kill "$panel"
INNER
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/session.sh" "$korvane"
