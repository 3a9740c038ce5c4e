#!/bin/bash
# korvane-desktop.exe under Wine, end to end: on a virtual X display of its own (xvfb-run) with
# trayer as the notification area, reading the emulated drives of DRIVES_FOLDER, driven by X input
# (xdotool) as a user would, and checked through what it shows (window_probe.exe reads its tabs,
# list rows and check boxes), the registry (reg query) and the file it writes:
#   1. its window opens on the volume page, with a tab per drive of the folder;
#   2. a click on the tab on show and Right go through the other pages;
#   3. its icon sits in the notification area;
#   4. Options > Options...: "Run at Startup" clicked on, then OK:
#      HKCU\Software\Quibrant\Korvane\Main holds every option under its name, and the Run key
#      starts the program;
#   5. File > Create report: the save dialog proposes DrivesRPT.txt; with a folder typed before
#      that name it is saved there, with the bytes of korvane.exe --report on the same drives;
#   6. File > Exit ends it.
# Each step leaves a screenshot in SCREENSHOT_FOLDER/windows-*.png. The options are seeded with
# "Power ON" as the action at the critical temperature, so the hot drive's alarm never reaches a
# power-off, and without the autostart entry; the program's key and Run value are removed at the
# end, and the prefix's programs have all ended, so the prefix is left as it was found.
# Usage: desktop.sh DESKTOP_EXE KORVANE_EXE PROBE_EXE WINE_PREFIX DRIVES_FOLDER SCREENSHOT_FOLDER
set -uo pipefail
desktop=$1 korvane=$2 probe_exe=$3 prefix=$4 drives=$5 shots=$6
here=$(cd "$(dirname "$0")" && pwd)
wine=$here/wine.sh
# The display is set up as the suite's other display tests have theirs: xvfb-run picks a number no
# server holds from 99 up, clear of the desktops' numbers, gives it a cookie of its own and ends
# it after this script. The script starts itself again under it.
if [ -z "${KORVANE_DESKTOP_TEST_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
  KORVANE_DESKTOP_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$0" "$@"
fi
for tool in trayer xdotool xwininfo import /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
for file in "$desktop" "$korvane" "$probe_exe"; do
  [ -f "$file" ] || { echo "FAIL: $file was not built"; exit 1; }
done

work=$(mktemp -d)
mkdir -p "$shots" "$work/out"
panel="" program=""
main_key='HKCU\Software\Quibrant\Korvane'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
run_wine() { "$wine" run "$prefix" "$@"; }
# What the program's windows captioned $1 show, one window or control a line (window_probe.cpp).
probe() { run_wine "$probe_exe" "$1" 2>/dev/null | tr -d '\r'; }

# Every process started here ends, the program's registry entries go, and the prefix's programs
# (Wine's own among them, which hold this display) end before xvfb-run ends the display.
cleanup() {
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  run_wine reg delete "$main_key" /f >/dev/null 2>&1
  run_wine reg delete "$run_key" /v Korvane /f >/dev/null 2>&1
  "$wine" idle "$prefix" 300 || echo "NOTE: the prefix's programs had not ended in 300 s"
  if [ -n "$panel" ]; then
    kill "$panel" 2>/dev/null
    wait "$panel" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# A step the rest needs: the test ends here.
fatal() {
  echo "FAIL: $*"
  exit 1
}

# Runs COMMAND until it succeeds, for up to SECONDS: the limit only stops a hang, so it is generous
# (every Wine start costs seconds on a busy machine).
wait_until() {
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.3
  done
}

shot() {
  import -window root "$shots/windows-$1.png" && echo "screenshot: $shots/windows-$1.png"
}

# The display, and on it the notification area.
echo "display $DISPLAY"
xwininfo -root 2>&1 | grep -q 'geometry 1280x800+0+0' ||
  fatal "$DISPLAY is not the display started here: $(xwininfo -root 2>&1 | head -3)"
panel_window() { xwininfo -root -tree | awk '$2 == "\"panel\":" {print $1; exit}'; }
trayer --edge top --align right --widthtype pixel --width 160 --height 32 --transparent false \
  --tint 0x000000 >"$work/trayer.log" 2>&1 &
panel=$!
# Shown, or trayer has ended (it says why in its log).
panel_shown() { [ -n "$(panel_window)" ] || ! kill -0 "$panel" 2>/dev/null; }
wait_until 120 panel_shown && [ -n "$(panel_window)" ] ||
  fatal "trayer did not show its panel: $(cat "$work/trayer.log")"
command -v xsetroot >/dev/null && xsetroot -solid '#5b7a99'

# Wine's own programs (the notification area's host among them) start with the first program of
# the prefix and stay on the display they found: none may be left from an earlier test.
"$wine" idle "$prefix" 300 || fatal "the prefix's programs from before did not end"

export KORVANE_DRIVES
KORVANE_DRIVES=$(winpath "$drives")
run_wine "$korvane" --report "$(winpath "$work/expected.txt")" >"$work/korvane.log" 2>&1 ||
  fatal "korvane.exe --report: $(tr -d '\r' <"$work/korvane.log")"

# The options as this test needs them.
run_wine reg delete "$main_key" /f >/dev/null 2>&1
run_wine reg delete "$run_key" /v Korvane /f >/dev/null 2>&1
run_wine reg add "$main_key\\Main" /v WhatToDo /t REG_DWORD /d 0 /f >/dev/null ||
  fatal "the options could not be seeded"
run_wine reg add "$main_key\\Main" /v AutoRun /t REG_DWORD /d 0 /f >/dev/null

# wine.sh execs Wine, which runs the program in the same process: $program is the program.
"$wine" run "$prefix" "$desktop" >"$work/desktop.log" 2>&1 &
program=$!

# The main window: the largest visible X window captioned Korvane (the tray icon's may be one).
main_window() {
  local candidate largest=0 WIDTH HEIGHT
  window=""
  for candidate in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
    if [ "${WIDTH:-0}" -gt 200 ] && [ $((WIDTH * HEIGHT)) -gt $largest ]; then
      largest=$((WIDTH * HEIGHT)) window=$candidate
    fi
  done
  [ -n "$window" ]
}
wait_until 300 main_window || fatal "no window: $(tr -d '\r' <"$work/desktop.log" | head -20)"
echo "main window: $window"

# 1. The pages: the tab control lists the volume page and the drives, once the first refresh has
# read them. The drives of the folder: one page per drive the report lists.
drive_count=$(grep -c '^Model' "$work/expected.txt")
tab_line() { probe Korvane | grep -m1 ' tabs=' ; }
tabs_ready() {
  local line
  line=$(tab_line) && [[ $line =~ tabs=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt "$drive_count" ]
}
wait_until 300 tabs_ready || fatal "the tabs never showed $drive_count drives: $(tab_line)"
probe Korvane >"$work/volume-page.txt"
echo "== the window on its first page"
cat "$work/volume-page.txt"
grep -q ' tabs=[0-9]* selected=0 ' "$work/volume-page.txt" || fail "the first page is not on show"
grep -q 'rows=[1-9]' "$work/volume-page.txt" || fail "the volume page lists no volume"
grep -q '"C:\\\\' "$work/volume-page.txt" || fail "the volume page does not list C:"
shot page-0

# Without a window manager the X server's focus follows the pointer: key presses go to the window
# under it, and Wine hands them to the program's focus window (a dialog of the program, while one
# is open).
focus_main() { xdotool mousemove --window "$window" 40 120; }
# F10 opens the menu bar on its first menu (File); Right moves to the next one, Return opens the
# menu on its first item, Down and Up move through the items (Up from the first wraps to the last).
menu() { focus_main; xdotool key F10 "$@"; }

# 2. Every other page in turn, as a user goes through them: a click on the tab on show (the probe
# tells where it is; the tab control keeps it in sight) gives the tab control the keys, and Right
# shows the next tab's page.
tab_count=$(grep -o -m1 ' tabs=[0-9]*' "$work/volume-page.txt" | cut -d= -f2)
selected_is() { tab_line | grep -q " selected=$1 "; }
for ((page = 1; page < tab_count; page++)); do
  where=$(tab_line | grep -o '"@[0-9a-z,-]*' | sed -n "${page}p" | tr -d '"@')
  [[ $where =~ ^-?[0-9]+,-?[0-9]+$ ]] || { fail "no place for tab $((page - 1)): $(tab_line)"; break; }
  xdotool mousemove "${where%,*}" "${where#*,}" click 1
  xdotool key Right
  if wait_until 120 selected_is $page; then
    probe Korvane >"$work/page-$page.txt"
    echo "== page $page"
    cat "$work/page-$page.txt"
    shot page-$page
  else
    fail "Right on tab $((page - 1)) did not show the next page: $(tab_line)"
    break
  fi
done

# Each drive of the report is shown by its model on a page of its own.
while read -r model; do
  pages=$(grep -lF -- "$model" "$work"/page-*.txt 2>/dev/null | wc -l)
  [ "$pages" -gt 0 ] || fail "no page shows the drive $model"
done < <(sed -n '/^Model number:/ {s/^Model number: *//; s/[ \r]*$//; p}' "$work/expected.txt")

# 3. The notification area: the program's icon is a window inside trayer's panel; the panel is
# cut out of the screen and shown four times larger.
panel_id=$(panel_window)
# The panel's own child is a 1x1 window; an icon is larger.
icons() { xwininfo -children -id "$panel_id" | grep '^ *0x' | grep -v ' 1x1+'; }
has_icon() { [ -n "$(icons)" ]; }
if wait_until 120 has_icon; then
  eval "$(xwininfo -id "$panel_id" | awk '/Absolute upper-left X/ {print "X=" $NF}
    /Absolute upper-left Y/ {print "Y=" $NF} /Width:/ {print "W=" $NF} /Height:/ {print "H=" $NF}')"
  import -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -crop "${W}x${H}+${X}+${Y}" +repage -filter point \
    -resize 400% "$shots/windows-tray.png" && echo "screenshot: $shots/windows-tray.png"
  icons
else
  fail "no icon in the notification area"
fi

# 4. Options.
# A click on the middle of the first control of window $1 whose probe line holds $2.
click_on() {
  local where
  where=$(probe "$1" | grep -m1 -F -- "$2" | grep -o ' at=[0-9-]*,[0-9-]*' | cut -d= -f2)
  [ -n "$where" ] && xdotool mousemove "${where%,*}" "${where#*,}" click 1
}
menu Right Return Return
options_open() { probe Options | grep -q '"Run at Startup"'; }
options_closed() { ! options_open; }
switch_on() { probe Options | grep -q '"Run at Startup".* checked'; }
if wait_until 120 options_open; then
  probe Options >"$work/options.txt"
  echo "== the Options dialog"
  cat "$work/options.txt"
  grep -q '"Run at Startup".* unchecked' "$work/options.txt" ||
    fail "Run at Startup is on, the options said off"
  shot options
  # Clicked, as a user does: the switch, then OK.
  click_on Options '"Run at Startup"' || fail "the probe gave no place for Run at Startup"
  wait_until 120 switch_on || fail "a click did not turn Run at Startup on"
  shot options-changed
  click_on Options 'Button "OK"' || fail "the probe gave no place for OK"
  wait_until 120 options_closed || fail "OK did not close the Options dialog"
  run_wine reg query "$main_key\\Main" 2>&1 | tr -d '\r' >"$work/main.txt"
  echo "== reg query $main_key\\Main"
  cat "$work/main.txt"
  for name in UpdateTime WarnTemp ShowWarn PlayWarn WhatToDo AutoRun WakeDisks; do
    grep -Eq "^ +$name +REG_DWORD +0x[0-9a-f]+$" "$work/main.txt" || fail "no $name number"
  done
  grep -Eq '^ +AutoRun +REG_DWORD +0x1$' "$work/main.txt" || fail "AutoRun is not 1"
  grep -Eq '^ +WhatToDo +REG_DWORD +0x0$' "$work/main.txt" || fail "WhatToDo is not 0"
  run_wine reg query "$run_key" /v Korvane 2>&1 | tr -d '\r' >"$work/run.txt"
  echo "== reg query $run_key /v Korvane"
  cat "$work/run.txt"
  grep -Eiq '^ +Korvane +REG_SZ +"[A-Z]:\\.*\\korvane-desktop\.exe"' "$work/run.txt" ||
    fail "the Run key does not start the program"
else
  fail "Options > Options... did not open the Options dialog"
fi

# 5. The report: File > Create report. The save dialog has the file name box's text selected:
# Home, then the folder before the proposed name.
menu Return Down Return
save_dialog() { probe 'Create report' | grep -Eq ' Edit "DrivesRPT(\.txt)?"'; }
if wait_until 120 save_dialog; then
  probe 'Create report' | grep ' Edit '
  shot report-dialog
  xdotool key Home
  xdotool type --delay 50 "$(winpath "$work/out")\\"
  xdotool key Return
  saved() { cmp -s "$work/expected.txt" "$work/out/DrivesRPT.txt"; }
  if wait_until 120 saved; then
    echo "the saved report is korvane.exe --report's $(stat -c %s "$work/expected.txt") bytes"
  else
    ls -l "$work/out"
    fail "the saved report differs from korvane.exe --report's"
    diff "$work/expected.txt" "$work/out/DrivesRPT.txt" | head -20
  fi
else
  fail "File > Create report showed no save dialog proposing DrivesRPT.txt"
fi

# 6. File > Exit (the last item: Up from the first wraps to it).
menu Return Up Return
ended() { ! kill -0 "$program" 2>/dev/null; }
if wait_until 120 ended; then
  wait "$program"
  status=$?
  program=""
  [ $status -eq 0 ] || fail "File > Exit ended the program with status $status"
else
  fail "File > Exit did not end the program"
fi

echo "== $failures failed"
[ $failures -eq 0 ]
