#!/usr/bin/env bash
# Korvane's Debian package, built by scripts/package.sh and installed into this machine:
#   1. dpkg-buildpackage makes korvane_<version>_<arch>.deb, with the layout of `cmake --install`
#      and dependencies found from the shared libraries; lintian reports no error;
#   2. `apt-get install ./korvane_<version>_<arch>.deb` installs it: the helper has exactly its
#      three capabilities, `korvane --json -` reads emulated drives, `man korvane` renders without
#      a warning, bash completion offers the options, the AppStream entry and the desktop entry
#      validate, and the exporter's timer is not enabled;
#   3. purging it leaves no file it installed, nor the metrics the exporter wrote; every folder
#      that was there before is still there.
# Whatever happens, the machine is left as it was: the package and any package that its install
# brought in are purged, and the exporter's folder is put back as it was.
# Needs root (or sudo without a password). Skipped (77), saying why, where dpkg-buildpackage
# cannot run here, where the package could not be installed (neither root nor sudo) and where a
# korvane package is already installed (the test would replace and purge it).
# Usage: debian-package-test.sh SOURCE_DIR WORK_DIR VERSION
set -u
source_dir=$1
work=$2
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; exit 77; }
# getcap and setcap live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

for tool in dpkg-buildpackage dpkg-checkbuilddeps dh apt-get; do
  command -v "$tool" >/dev/null ||
    skip "$tool is missing: no Debian package can be built here (packages dpkg-dev, debhelper, apt)"
done
if ! unmet=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1); then
  skip "dpkg-buildpackage cannot run: $unmet"
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "installing the package into this machine needs root or sudo"
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -qv "not-installed"; then
  skip "a korvane package is already on this machine; the test would replace and purge it"
fi
for tool in lintian getcap man appstreamcli desktop-file-validate python3; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (scripts/packages.sh lists its package)"; exit 1; }
done

export DEBIAN_FRONTEND=noninteractive
apt_options=(-y -q -o DPkg::Lock::Timeout=600)
metrics_dir=/var/lib/prometheus/node-exporter
installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' |
    awk '$1 != "not-installed" {print $2}' | sort
}
# What the step just run installed besides korvane (compared with the list in $work/before),
# to be purged at the end.
note_brought_in() {
  installed_packages | comm -13 "$work/before" - | grep -v '^korvane:' >>"$work/brought-in"
}

rm -rf "$work"
mkdir -p "$work"
touch "$work/brought-in"
installing=""  # set while a step that may install packages runs
made_metrics_dirs=()
metrics_saved=""
metrics_written=""
stale_temporary=.korvane.prom.Ab12Cd
cleanup() {
  [ -z "$installing" ] || note_brought_in
  if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -qv "not-installed"; then
    echo "== Purging korvane"
    $sudo apt-get purge "${apt_options[@]}" korvane >"$work/cleanup.log" 2>&1 ||
      cat "$work/cleanup.log"
  fi
  mapfile -t brought_in < <(sort -u "$work/brought-in")
  if [ "${#brought_in[@]}" -gt 0 ]; then
    echo "== Purging what the install brought in: ${brought_in[*]}"
    $sudo apt-get purge "${apt_options[@]}" "${brought_in[@]}" >>"$work/cleanup.log" 2>&1 ||
      cat "$work/cleanup.log"
  fi
  if [ -n "$metrics_written" ]; then
    $sudo rm -f "$metrics_dir/korvane.prom" "$metrics_dir/$stale_temporary"
  fi
  [ -z "$metrics_saved" ] || $sudo mv "$metrics_saved" "$metrics_dir/korvane.prom"
  local index
  for ((index = ${#made_metrics_dirs[@]} - 1; index >= 0; index--)); do
    $sudo rmdir "${made_metrics_dirs[index]}" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# 1. Build and lint.
echo "== Building the package (scripts/package.sh)"
start=$(date +%s)
installed_packages >"$work/before"
installing=yes
if ! bash "$source_dir/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1; then
  note_brought_in
  installing=""
  cat "$work/package.log"
  echo "FAIL: scripts/package.sh failed"
  exit 1
fi
echo "built in $(($(date +%s) - start)) s"
note_brought_in
installing=""
arch=$(dpkg --print-architecture)
deb_name=korvane_${version}_${arch}.deb
deb=$work/out/$deb_name
[ -f "$deb" ] || { echo "FAIL: no $deb: $(ls "$work/out")"; exit 1; }

lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
sed '/running with root privileges is not recommended/d' "$work/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
echo "lintian: $(grep -c '^E: ' "$work/lintian.log") errors, $(grep -c '^W: ' "$work/lintian.log") warnings," \
  "$(grep -c '^I: ' "$work/lintian.log") notes"

dpkg-deb --contents "$deb" | awk '{print $6, $7, $8}' >"$work/contents"
for path in ./usr/lib/korvane/korvane ./usr/lib/korvane/korvane-desktop \
  ./usr/lib/korvane/korvane-smart-helper ./usr/lib/korvane/Warning.wav \
  "./usr/bin/korvane -> ../lib/korvane/korvane" ./usr/share/man/man1/korvane.1.gz \
  ./usr/share/bash-completion/completions/korvane ./usr/share/applications/korvane.desktop \
  ./lib/systemd/system/korvane-exporter.service ./lib/systemd/system/korvane-exporter.timer; do
  grep -qxF "$path" <(sed 's/ *$//' "$work/contents") || fail "the package lacks $path"
done
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libqt6widgets6 libblkid1 libseccomp2 libcap2 libsystemd0 libcanberra0 \
  libsqlite3-0; do
  echo "$depends" | grep -qE "(^|, )$library( |,|\$)" ||
    fail "Depends lacks $library, which the programs link: $depends"
done

# 2. Install into this machine. What the package will put there, and what is there already.
dpkg-deb --fsys-tarfile "$deb" | tar --list | sed 's:^\./:/:; s:/$::' | grep -v '^/$\|^$' \
  >"$work/package-paths"
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/package-paths" >"$work/there-before"
if [ -e "$metrics_dir/korvane.prom" ]; then
  metrics_saved=$work/korvane.prom.saved
  $sudo mv "$metrics_dir/korvane.prom" "$metrics_saved"
fi
for dir in /var/lib/prometheus "$metrics_dir"; do
  if [ ! -d "$dir" ]; then
    $sudo mkdir "$dir" && made_metrics_dirs+=("$dir")
  fi
done

echo "== apt-get install ./$deb_name"
installed_packages >"$work/before"
installing=yes
if ! (cd "$work/out" && $sudo apt-get install "${apt_options[@]}" "./$deb_name") \
  >"$work/install.log" 2>&1; then
  note_brought_in
  installing=""
  cat "$work/install.log"
  echo "FAIL: apt-get install ./$deb_name failed"
  exit 1
fi
note_brought_in
installing=""
# What the post-install script said, if anything.
grep "^korvane: " "$work/install.log"

helper=/usr/lib/korvane/korvane-smart-helper
capabilities=$(getcap "$helper" | sed -n "s:^$helper ::p")
granted=$(echo "${capabilities%%=*}" | tr ',' '\n' | sort | paste -sd,)
if [ "$granted" != "cap_dac_read_search,cap_sys_admin,cap_sys_rawio" ] ||
  [ "${capabilities#*=}" != "ep" ]; then
  fail "getcap $helper: '$capabilities', not cap_sys_rawio,cap_sys_admin,cap_dac_read_search=ep"
else
  echo "getcap: $capabilities"
fi
[ "$(readlink /usr/bin/korvane)" = "../lib/korvane/korvane" ] ||
  fail "/usr/bin/korvane links to $(readlink /usr/bin/korvane)"

# The installed command on emulated drives: both ATA disks and both NVMe drives with their
# temperatures, and the health log of each NVMe drive.
drives=$source_dir/tests/fixtures/drives/nvme-and-ata
if ! KORVANE_DRIVES=$drives /usr/bin/korvane --json - >"$work/scan.json" 2>"$work/scan.err"; then
  fail "korvane --json - ended with status $?: $(cat "$work/scan.err")"
fi
python3 - "$work/scan.json" <<'CHECK' || fail "korvane --json - on $drives: $(cat "$work/scan.json")"
import json, sys
scan = json.load(open(sys.argv[1]))
ata = sorted(d["temperature"] for d in scan["drives"])
nvme = sorted(d["temperature"] for d in scan["nvme"])
health = all(d["health"] is not None for d in scan["nvme"])
print(f"korvane --json -: ATA disks at {ata} C, NVMe drives at {nvme} C, health logs read: {health}")
sys.exit(0 if ata == [38, 41] and nvme == [36, 58] and health else 1)
CHECK

# The manual page, found by man, and the completion, found by bash-completion where it looks.
[ "$(man -w korvane 2>/dev/null)" = /usr/share/man/man1/korvane.1.gz ] ||
  fail "man -w korvane: '$(man -w korvane 2>&1)'"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings korvane 2>&1 >"$work/man.txt")
[ -z "$warnings" ] || fail "man --warnings korvane: $warnings"
grep -q -- "--prometheus" "$work/man.txt" || fail "man korvane does not show the options"
mkdir -p "$work/home"
offers=$(HOME=$work/home XDG_DATA_DIRS=/usr/share bash --norc --noprofile \
  "$source_dir/tests/install/complete-korvane.sh" "korvane --")
for option in --report --json --prometheus --history --wake --help --version; do
  [[ " $offers " == *" $option "* ]] || fail "completion of 'korvane --' offers '$offers', not $option"
done
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
if ! desktop-file-validate /usr/share/applications/korvane.desktop >"$work/desktop.log" 2>&1 ||
  [ -s "$work/desktop.log" ]; then
  fail "desktop-file-validate: $(cat "$work/desktop.log")"
fi
find /etc/systemd/system -name 'korvane-exporter.*' 2>/dev/null | grep -q . &&
  fail "the exporter is enabled at install: $(find /etc/systemd/system -name 'korvane-exporter.*')"

# What the exporter service writes: its metrics, and a temporary file an interrupted run left.
metrics_written=yes
if $sudo env "KORVANE_DRIVES=$drives" /usr/bin/korvane --prometheus "$metrics_dir/korvane.prom"; then
  $sudo touch "$metrics_dir/$stale_temporary"
else
  fail "korvane --prometheus $metrics_dir/korvane.prom failed"
fi

# 3. Purge.
echo "== apt-get purge korvane"
$sudo apt-get purge "${apt_options[@]}" korvane >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "apt-get purge korvane failed"; }
dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -qv "not-installed" &&
  fail "korvane is still known to dpkg: $(dpkg-query -W -f='${Status}' korvane)"
left=0
while IFS= read -r path; do
  if grep -qxF "$path" "$work/there-before"; then
    [ -e "$path" ] || [ -L "$path" ] || fail "purging removed $path, which was there before"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "left after purging: $path"
    left=$((left + 1))
  fi
done <"$work/package-paths"
echo "after purging: $left of the package's $(wc -l <"$work/package-paths") paths left"
for path in "$metrics_dir/korvane.prom" "$metrics_dir/$stale_temporary"; do
  [ ! -e "$path" ] || fail "purging left what the exporter wrote: $path"
done
for dir in /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked; do
  [ -d "$dir" ] || continue
  leftovers=$(find "$dir" -name '*korvane*')
  [ -z "$leftovers" ] || fail "systemd state left after purging: $leftovers"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
