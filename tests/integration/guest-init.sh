#!/bin/busybox sh
# The test guest's init: loads the ATA and NVMe modules, then checks the helper and the drive scan
# of all thirteen ATA devices (where each is plugged in, sectors, power modes, the drives' own
# self-checks) against smartctl, and the `korvane` command's JSON of every ATA device against
# smartctl and of the NVMe drives against nvme-cli, as root and as unprivileged users, and who may
# start a self-test, with the drives' self-test and error logs read through the helper. Prints
# "KORVANE-CHECK ok|FAIL name" lines and a final "KORVANE-DONE" line, then powers the guest off.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/sbin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
exec 2>&1

passed=0
failed=0
ok() { echo "KORVANE-CHECK ok $*"; passed=$((passed + 1)); }
bad() { echo "KORVANE-CHECK FAIL $*"; failed=$((failed + 1)); }
check() { # NAME COMMAND...
  name=$1
  shift
  if "$@"; then ok "$name"; else bad "$name"; fi
}
finish() {
  echo "KORVANE-DONE passed=$passed failed=$failed"
  sync
  poweroff -f
}

for module in $(cat /modules/order); do
  insmod "/modules/$module" || bad "insmod $module"
done

# Wait for the thirteen ATA devices (twelve disks, one optical drive) and their device nodes.
node_of() { # ADDRESS -> sda / sr0
  ls "/sys/class/scsi_device/$1/device/block" 2>/dev/null
}
scsi_addresses() { # every SCSI address, in numeric order as the helper sorts them
  ls /sys/class/scsi_device | awk -F: '{ printf "%05d %05d %05d %05d %s\n", $1, $2, $3, $4, $0 }' |
    sort | cut -d' ' -f5
}
for _ in $(seq 1 120); do
  nodes=0
  for address in $(scsi_addresses); do
    name=$(node_of $address)
    [ -n "$name" ] && [ -b "/dev/$name" ] && nodes=$((nodes + 1))
  done
  [ $nodes -eq 13 ] && break
  sleep 0.5
done
echo "SCSI devices:"
for address in $(scsi_addresses); do
  echo "  $address $(node_of "$address") $(cat "/sys/class/scsi_device/$address/device/model")"
done
[ $nodes -eq 13 ] || { bad "thirteen ATA devices appear"; finish; }

# And for the two NVMe controllers: their nodes, namespaces and temperature sensors.
nvme_ready() { # CONTROLLER
  [ -c "/dev/$1" ] && [ -e "/sys/class/nvme/$1/$1n1" ] && [ -n "$(hwmon_input "$1")" ]
}
hwmon_input() { # CONTROLLER -> the temperature file of its hwmon device
  ls /sys/class/nvme/$1/hwmon*/temp1_input /sys/class/nvme/$1/device/hwmon/hwmon*/temp1_input \
    2>/dev/null | head -n 1
}
for _ in $(seq 1 120); do
  nvme_ready nvme0 && nvme_ready nvme1 && break
  sleep 0.5
done
for c in /sys/class/nvme/*; do
  echo "  ${c##*/} serial=$(cat "$c/serial") model=$(cat "$c/model") transport=$(cat "$c/transport")"
done
nvme_ready nvme0 && nvme_ready nvme1 || { bad "two NVMe controllers appear"; finish; }

helper=/opt/korvane/korvane-smart-helper
scan=/opt/korvane/korvane-guest-scan
ata_check=/opt/korvane/korvane-guest-ata-check

# --- As root ---------------------------------------------------------------------------------
mkdir -p /tmp/root
$scan $helper /tmp/root >/tmp/root.log
scan_status=$?
sed 's/^/  root scan: /' /tmp/root.log
check "root scan opens the driver" [ $scan_status -eq 0 ]
check "version 1.1, capabilities 7, map 0x4F (the record's four devices, device 2 ATAPI)" \
  grep -qx "VERSION 1 1 capabilities=0x7 map=0x4F" /tmp/root.log

# Every device the scan listed, as "NUMBER NODE ATAPI" lines; the disks and the optical drive.
sed -n 's/^DEVICE \([0-9]*\) name=\([a-z0-9]*\) atapi=\([01]\) .*/\1 \2 \3/p' /tmp/root.log \
  >/tmp/devices
disks=$(awk '$3 == 0 { print $1 ":" $2 }' /tmp/devices)
disk_nodes=$(awk '$3 == 0 { print $2 }' /tmp/devices)
atapi_number=$(awk '$3 == 1 { print $1 }' /tmp/devices)
atapi=$(awk '$3 == 1 { print $2 }' /tmp/devices)
all_nodes=$(for address in $(scsi_addresses); do node_of "$address"; done)
check "all thirteen devices are scanned, numbered 0 to 12 in SCSI address order" \
  [ "$(cut -d' ' -f1,2 /tmp/devices | tr '\n' ,)" = \
    "$(echo "$all_nodes" | awk '{ printf "%d %s,", NR - 1, $0 }')" ]
check "twelve disks and one ATAPI drive" \
  sh -c "[ $(echo "$disks" | wc -l) -eq 12 ] && [ -n '$atapi' ]"

# Where each device is plugged in, by the model QEMU gives it: the controller's PCI address and
# its own port number, the second device of an IDE channel ".1"; nothing behind USB.
places="KORVANE PIIX MASTER=pci-0000:00:01.1-ata-1.0
KORVANE PIIX SLAVE=pci-0000:00:01.1-ata-1.1
KORVANE PIIX ATAPI=pci-0000:00:01.1-ata-2.0
KORVANE PIIX SECOND SLAVE=pci-0000:00:01.1-ata-2.1
KORVANE AHCI0 PORT0=pci-0000:00:05.0-ata-1.0
KORVANE AHCI0 PORT1=pci-0000:00:05.0-ata-2.0
KORVANE AHCI0 PORT2=pci-0000:00:05.0-ata-3.0
KORVANE AHCI0 PORT3=pci-0000:00:05.0-ata-4.0
KORVANE AHCI0 PORT4=pci-0000:00:05.0-ata-5.0
KORVANE AHCI0 PORT5=pci-0000:00:05.0-ata-6.0
KORVANE AHCI1 PORT0=pci-0000:00:06.0-ata-1.0
KORVANE AHCI1 PORT1=pci-0000:00:06.0-ata-2.0
KORVANE AHCI1 PORT3=pci-0000:00:06.0-ata-4.0"
check "each device's port is named by its controller's PCI address and port, none behind USB" \
  [ "$(sed -n 's/^DEVICE [0-9]* name=[a-z0-9]* atapi=[01] usbBridge=0 port=\([^ ]*\) model=\(.*\)$/\2=\1/p' /tmp/root.log | sort)" = \
    "$(echo "$places" | sort)" ]

expected="model=KORVANE AHCI0 PORT0 sectors=524288
model=KORVANE AHCI0 PORT1 sectors=524288
model=KORVANE AHCI0 PORT2 sectors=524288
model=KORVANE AHCI0 PORT3 sectors=524288
model=KORVANE AHCI0 PORT4 sectors=524288
model=KORVANE AHCI0 PORT5 sectors=524288
model=KORVANE AHCI1 PORT0 sectors=524288
model=KORVANE AHCI1 PORT1 sectors=524288
model=KORVANE AHCI1 PORT3 sectors=524288
model=KORVANE PIIX ATAPI sectors=0
model=KORVANE PIIX MASTER sectors=419430400
model=KORVANE PIIX SECOND SLAVE sectors=524288
model=KORVANE PIIX SLAVE sectors=524288"
check "every device identified: the PIIX master 48-bit, the ATAPI drive, the AHCI disks" \
  [ "$(sed -n 's/^IDENTIFY page=[0-9]* //p' /tmp/root.log | sort)" = "$expected" ]
check "a page per device, in device order" \
  [ "$(sed -n 's/^IDENTIFY page=\([0-9]*\) .*/\1/p' /tmp/root.log | tr '\n' ,)" = "0,1,2,3,4,5,6,7,8,9,10,11,12," ]
check "SMART enabled on the twelve disks, not on the ATAPI drive" \
  [ "$(grep '^CALL enable' /tmp/root.log | cut -d' ' -f2-4 | tr '\n' ,)" = \
    "$(for d in $disks; do printf 'enable %s ok,' "${d%%:*}"; done)" ]
check "attributes and thresholds read from the twelve disks" \
  [ "$(grep -c '^ATTRIBUTES page=\([0-9]*\) drive=\1 entries=' /tmp/root.log)" -eq 12 ]
check "commands the ATAPI drive aborts fail with EIO and bDriverError 1" \
  [ "$(grep '^ABORT' /tmp/root.log | cut -d' ' -f2-8 | tr '\n' '|')" = \
    "enable $atapi_number failed error=Input/output error returned=16 driverError=0x1|identify $atapi_number failed error=Input/output error returned=16 driverError=0x1|" ]

# The power question: asked of every disk before anything else, not of the optical drive; the
# emulated disks answer "active or idle" (count FFh) and Korvane's mode agrees with what
# smartctl -n standby says of each. IDENTIFY of the libata disks came from the kernel's copy.
# Then the disk's own logs, which QEMU's disks keep (IDENTIFY word 84 bits 0 and 1).
check "CHECK POWER MODE asked first of each disk, never of the optical drive; RETURN STATUS, then the logs" \
  [ "$(grep '^CALL' /tmp/root.log | cut -d' ' -f2-4 | grep -v '^identify-packet' | tr '\n' ,)" = \
    "$(for d in $disks; do n=${d%%:*}; printf 'power %s ok,enable %s ok,identify %s ok,attributes %s ok,thresholds %s ok,selfcheck %s ok,self-test-log %s ok,error-log %s ok,' $n $n $n $n $n $n $n $n; done)" ]
check "the disks answer count FFh with the registers returned, identity from the kernel's copy" \
  [ "$(grep '^REGISTERS power' /tmp/root.log | tr '\n' '|')" = \
    "$(for d in $disks; do printf 'REGISTERS power %s count=0xFF status=0x50 identityWithoutMedium=1|' "${d%%:*}"; done)" ]
for d in $disks; do
  device=${d%%:*} node=${d#*:}
  smartctl -d sat -n standby -i "/dev/$node" >"/tmp/smartctl-power.$device.log" 2>&1
  smartctl_status=$?
  said=$(sed -n 's/^Power mode \(is\|was\): *//p' "/tmp/smartctl-power.$device.log")
  case "$said" in
    "ACTIVE or IDLE") want=active ;;
    IDLE*) want=idle ;;
    STANDBY*) want=standby ;;
    *) if [ $smartctl_status -eq 2 ]; then want=standby; else want="? ($said)"; fi ;;
  esac
  got=$(sed -n "s/^POWER device=$device mode=\([a-z]*\) asleep=0\$/\1/p" /tmp/root.log)
  echo "  device $device ($node): smartctl -n standby says '$said' (status $smartctl_status), Korvane '$got'"
  check "device $device ($node): Korvane's power mode agrees with smartctl -n standby" \
    [ "$got" = "$want" -a "$got" = active ]
done
# The drive's own self-check: SMART RETURN STATUS through the helper (16-byte CDB, all of LBA
# mid/high judged) agrees with smartctl -H for each disk the helper lists; QEMU's disks pass.
check "RETURN STATUS of each disk comes back with its registers: LBA mid/high 4Fh/C2h" \
  [ "$(grep '^REGISTERS selfcheck' /tmp/root.log | tr '\n' '|')" = \
    "$(for d in $disks; do printf 'REGISTERS selfcheck %s mid=0x4F high=0xC2 status=0x50 midOnly=0|' "${d%%:*}"; done)" ]
smartctl_health() { # NODE -> passed / failed / unknown, as smartctl -H reads the disk
  smartctl -d sat -H "/dev/$1" >"/tmp/smartctl-health.$1.log" 2>&1
  case "$(sed -n 's/^SMART overall-health self-assessment test result: *//p' "/tmp/smartctl-health.$1.log")" in
    PASSED) echo passed ;;
    FAILED*) echo failed ;;
    *) echo unknown ;;
  esac
}
for d in $disks; do
  device=${d%%:*} node=${d#*:}
  want=$(smartctl_health "$node")
  got=$(sed -n "s/^SELFCHECK device=$device check=\([a-z]*\)\$/\1/p" /tmp/root.log)
  echo "  device $device ($node): smartctl -H says '$want', Korvane '$got'"
  check "device $device ($node): Korvane's self-check agrees with smartctl -H" \
    [ "$got" = "$want" -a "$got" = passed ]
  # The command as the helper builds it, sent in both CDBs: the 16-byte one, and the 12-byte one
  # the helper falls back to for a bridge that refuses the 16-byte one, through the kernel's SAT
  # layer. The same registers come back, and the verdict is smartctl -H's.
  $scan --return-status "/dev/$node" >"/tmp/passthrough.$node.log" 2>&1
  sed 's/^/  /' "/tmp/passthrough.$node.log"
  check "$node: RETURN STATUS in the 16-byte and the 12-byte CDB agrees with smartctl -H ($want)" \
    [ "$(tr '\n' '|' <"/tmp/passthrough.$node.log")" = \
      "PASSTHROUGH /dev/$node cdb=16 mid=0x4F high=0xC2 status=0x50 check=$want|PASSTHROUGH /dev/$node cdb=12 mid=0x4F high=0xC2 status=0x50 check=$want|" ]
done
for id in /sys/class/ata_device/*/id; do
  [ -s "$id" ] && echo "  kernel copy: $id"
done

# smartctl's hex dump of one command's data, as 16 bytes a line.
dump() { # LABEL < smartctl output
  awk -v label="$1" '
    index($0, "===== [" label "] DATA START") { inside = 1; next }
    inside && index($0, "DATA END") { exit }
    inside && $1 ~ /^[0-9][0-9][0-9]-[0-9][0-9][0-9]:$/ {
      line = $2; for (i = 3; i <= 17; i++) line = line " " $i; print line }'
}
compare() { # DEVICE KIND NODE LABEL SMARTCTL_LOG
  dump "$4" <"$5" >"/tmp/smartctl.$1.$2.hex"
  if [ "$(wc -l <"/tmp/smartctl.$1.$2.hex")" -eq 32 ] &&
    cmp -s "/tmp/smartctl.$1.$2.hex" "/tmp/root/$1.$2.hex"; then
    ok "device $1 ($3) $2 sector equals smartctl's"
  else
    bad "device $1 ($3) $2 sector equals smartctl's"
    echo "--- scan"
    cat "/tmp/root/$1.$2.hex"
    echo "--- smartctl"
    cat "/tmp/smartctl.$1.$2.hex"
  fi
}
for d in $disks; do
  device=${d%%:*} node=${d#*:}
  smartctl -d sat -r ataioctl,2 -i -A "/dev/$node" >"/tmp/smartctl.$device.log" 2>&1
  compare $device identify "$node" "IDENTIFY DEVICE" "/tmp/smartctl.$device.log"
  compare $device attributes "$node" "SMART READ ATTRIBUTE VALUES" "/tmp/smartctl.$device.log"
  compare $device thresholds "$node" "SMART READ ATTRIBUTE THRESHOLDS" "/tmp/smartctl.$device.log"
done
smartctl -d sat -r ataioctl,2 -i "/dev/$atapi" >"/tmp/smartctl.$atapi_number.log" 2>&1
compare "$atapi_number" identify "$atapi" "IDENTIFY PACKET DEVICE" "/tmp/smartctl.$atapi_number.log"

# --- The korvane command's JSON: every ATA device, each as smartctl reads it -----------------
korvane=/opt/korvane/korvane
$korvane --json /tmp/korvane-root.json 2>/tmp/korvane-root.err
korvane_status=$?
sed 's/^/  root korvane: /' /tmp/korvane-root.err
check "root: korvane --json reads every drive (status 0, nothing on stderr)" \
  sh -c "[ $korvane_status -eq 0 ] && [ ! -s /tmp/korvane-root.err ]"
$ata_check list /tmp/korvane-root.json $all_nodes >/tmp/ata-list.compare 2>&1
list_status=$?
sed 's/^/  root JSON: /' /tmp/ata-list.compare
check "root: the JSON lists all thirteen ATA devices in device order, none with a read error" \
  [ $list_status -eq 0 ]
for node in $all_nodes; do
  smartctl -j -d sat -i -A -H "/dev/$node" >"/tmp/$node.smartctl.json" 2>&1
  $ata_check drive /tmp/korvane-root.json "$node" "/tmp/$node.smartctl.json" \
    >"/tmp/$node.ata.compare" 2>&1
  compare_status=$?
  sed "s/^/  root $node: /" "/tmp/$node.ata.compare"
  check "$node: korvane's JSON equals smartctl's identity, verdict, temperature and attributes" \
    [ $compare_status -eq 0 ]
done

# --- NVMe drives: the korvane command's JSON against nvme-cli ----------------------------------
nvme_check=/opt/korvane/korvane-guest-nvme-check
for c in nvme0 nvme1; do
  nvme id-ctrl "/dev/$c" -o json >"/tmp/$c.id-ctrl.json"
  nvme id-ns "/dev/$c" -n 1 -o json >"/tmp/$c.id-ns.json"
  nvme smart-log "/dev/$c" -o json >"/tmp/$c.smart-log.json"
  $nvme_check health /tmp/korvane-root.json $c "/tmp/$c.id-ctrl.json" "/tmp/$c.id-ns.json" \
    "/tmp/$c.smart-log.json" >"/tmp/$c.compare" 2>&1
  compare_status=$?
  sed "s/^/  root $c: /" "/tmp/$c.compare"
  check "$c ($(cat /sys/class/nvme/$c/serial)): korvane's JSON equals nvme-cli's id-ctrl, id-ns, smart-log" \
    [ $compare_status -eq 0 ]
done
# QEMU's smart_critical_warning=5 on the second controller, 4096-byte blocks: both as set.
warned=none
for c in nvme0 nvme1; do
  grep -q '^KORVANE-NV1 *$' /sys/class/nvme/$c/serial && warned=$c
done
check "the warned controller: critical warning 5 and 4096-byte blocks in Korvane's JSON" \
  sh -c "grep -qx 'same health.criticalWarning: korvane=5 nvme-cli=5' /tmp/$warned.compare &&
         grep -qx 'same capacityBytes: korvane=1073741824 nvme-cli=1073741824' /tmp/$warned.compare &&
         grep -Eq '\"nsze\" *: *262144,' /tmp/$warned.id-ns.json"

# --- The helper's own limits ------------------------------------------------------------------
# Started with an input that stays open: it keeps the fixed disks' and the NVMe controllers' nodes
# open, not the removable drive's, holds CAP_SYS_RAWIO and (with controllers to ask)
# CAP_SYS_ADMIN at most under its system call filter, and ends on its own.
sleep 12 | $helper >/tmp/idle.out 2>/tmp/idle.err &
idle_pid=$!
sleep 2
ls -l /proc/$idle_pid/fd >/tmp/idle.fds 2>&1
grep -E '^(CapEff|CapPrm|NoNewPrivs|Seccomp):' /proc/$idle_pid/status >/tmp/idle.status
sed 's/^/  idle helper: /' /tmp/idle.fds /tmp/idle.status
check "the helper keeps all twelve fixed disks' nodes open" \
  [ "$(for node in $disk_nodes; do grep -c "/dev/$node\$" /tmp/idle.fds; done | tr '\n' ,)" = \
    "1,1,1,1,1,1,1,1,1,1,1,1," ]
check "the helper keeps the NVMe controllers' nodes open" \
  sh -c "grep -q '/dev/nvme0\$' /tmp/idle.fds && grep -q '/dev/nvme1\$' /tmp/idle.fds"
check "the helper does not keep the removable drive's node open" \
  sh -c "! grep -q '/dev/$atapi\$' /tmp/idle.fds"
# A helper built with the sanitizers runs without its filter (their runtimes make calls of their
# own); it is never installed with capabilities, and everything else is the same.
seccomp=2
grep -q __asan_init "$helper" && seccomp=0
check "the helper keeps CAP_SYS_RAWIO and CAP_SYS_ADMIN alone, no_new_privs, its filter" \
  [ "$(tr -s '\t' ' ' </tmp/idle.status | tr '\n' '|')" = \
    "CapPrm: 0000000000220000|CapEff: 0000000000220000|NoNewPrivs: 1|Seccomp: $seccomp|" ]
wait $idle_pid
idle_status=$?
cat /tmp/idle.err
check "the helper ends on its own when no request comes" \
  sh -c "[ $idle_status -eq 3 ] && grep -q 'no request for 5000 ms' /tmp/idle.err"

# --- As an unprivileged user -----------------------------------------------------------------
# Device nodes as Debian has them: disks root:disk 0660, optical drives root:cdrom 0660.
for node in $disk_nodes; do
  chgrp 6 "/dev/$node"
  chmod 0660 "/dev/$node"
done
chgrp 24 "/dev/$atapi"
chmod 0660 "/dev/$atapi"
mkdir -p /tmp/plain /tmp/rawio /tmp/granted
cp $helper /tmp/plain/
cp $helper /tmp/rawio/
cp $helper /tmp/granted/
cp $korvane /tmp/plain/
cp $korvane /tmp/granted/
setcap cap_sys_rawio+ep /tmp/rawio/korvane-smart-helper
setcap cap_sys_rawio,cap_sys_admin,cap_dac_read_search+ep /tmp/granted/korvane-smart-helper
chmod 0755 /tmp/plain /tmp/rawio /tmp/granted
chmod 1777 /tmp
# "tester" is in the disk group; "outsider" is not, but is in the cdrom group, as Debian's desktop
# users are; "stranger" is in neither (/etc/passwd and /etc/group of the guest).
as_user() { # USER COMMAND...
  user=$1
  shift
  su -s /bin/sh "$user" -c 'exec "$0" "$@"' "$@"
}
user_scan() { # USER HELPER_FOLDER OUTPUT
  mkdir -p "$3"
  chown "$1" "$3"
  as_user "$1" $scan "$2/korvane-smart-helper" "$3" >"$3.log"
  echo "status=$?" >>"$3.log"
  sed "s|^|  $1 scan ($2): |" "$3.log"
}

# In the disk group, without the capability: the block layer refuses ATA pass-through.
user_scan tester /tmp/plain /tmp/user-plain
check "without CAP_SYS_RAWIO the scan shows \"Operation not permitted\" and opens nothing" \
  [ "$(grep -v '^REPORT\|^VERSION' /tmp/user-plain.log | tr '\n' '|')" = "MESSAGE Operation not permitted|status=1|" ]
as_user tester /tmp/plain/korvane-smart-helper </dev/null >/tmp/helper-plain.out 2>/tmp/helper-plain.err
helper_status=$?
cat /tmp/helper-plain.err
check "the helper itself reports EPERM and exits" \
  sh -c "[ $helper_status -eq 1 ] && grep -q 'Operation not permitted' /tmp/helper-plain.err"

# Not in the disk group, CAP_SYS_RAWIO alone: the nodes cannot be opened.
user_scan outsider /tmp/rawio /tmp/user-rawio
check "CAP_SYS_RAWIO alone cannot open the nodes: \"Permission denied\"" \
  grep -qx "MESSAGE Permission denied" /tmp/user-rawio.log

# Not in the disk group, with the helper's capabilities: everything works as for root.
user_scan outsider /tmp/granted /tmp/user-granted
check "with the helper's capabilities the user's scan works" \
  sh -c 'grep -qx "VERSION 1 1 capabilities=0x7 map=0x4F" /tmp/user-granted.log &&
         grep -qx status=0 /tmp/user-granted.log'
check "the user's scan reads the same sectors as root's" \
  sh -c 'cd /tmp/root && for f in *.hex; do cmp -s "$f" "/tmp/user-granted/$f" || exit 1; done'
check "the user's scan writes the same report as root's" \
  [ "$(grep -v '^status=' /tmp/user-granted.log)" = "$(cat /tmp/root.log)" ]

# The removable drive's node is opened per command with the user's own rights: a user outside
# the cdrom group gets the disks, not the optical drive, which keeps its page saying why.
user_scan stranger /tmp/granted /tmp/user-stranger
grep '^IDENTIFY' /tmp/root.log | grep -v 'model=KORVANE PIIX ATAPI' >/tmp/disks-identified
check "outside the cdrom group: the disks are read, the optical drive is not opened" \
  sh -c "grep -qx 'VERSION 1 1 capabilities=0x7 map=0x4F' /tmp/user-stranger.log &&
         grep -qx status=0 /tmp/user-stranger.log &&
         grep '^IDENTIFY' /tmp/user-stranger.log | cmp -s - /tmp/disks-identified &&
         grep -q '^CALL identify-packet $atapi_number failed .*error=Permission denied' /tmp/user-stranger.log &&
         grep -qx 'REPORT Drive Number$atapi_number: IDENTIFY PACKET DEVICE failed: Permission denied' /tmp/user-stranger.log"

# The korvane command as a user. With the helper's capabilities: the NVMe drives' health logs too.
korvane_as() { # USER COMMAND_LINE (options starting with "-" are not su's)
  su -s /bin/sh "$1" -c "$2"
}
korvane_as outsider "/tmp/granted/korvane --json -" >/tmp/user-granted.json 2>/tmp/user-granted.err
granted_status=$?
sed 's/^/  outsider korvane: /' /tmp/user-granted.err
check "with the helper's capabilities the user's korvane --json reads everything (status 0)" \
  [ $granted_status -eq 0 ]
for c in nvme0 nvme1; do
  check "$c: the user's JSON equals nvme-cli's, health log included" \
    $nvme_check health /tmp/user-granted.json $c "/tmp/$c.id-ctrl.json" "/tmp/$c.id-ns.json" \
    "/tmp/$c.smart-log.json"
done

# Without the helper's rights (in the disk group, no capability): each NVMe drive's identity from
# sysfs and its temperature from hwmon; the ATA disks and the health logs are named on standard
# error, and the status is 1.
korvane_as tester "/tmp/plain/korvane --json -" >/tmp/user-plain.json 2>/tmp/user-plain.err
plain_status=$?
sed 's/^/  tester korvane: /' /tmp/user-plain.err
check "without the helper's rights korvane --json ends with status 1" [ $plain_status -eq 1 ]
# (The helper's own line on why it stopped comes first, on the same standard error.)
check "without the helper's rights the ATA disks and both health logs are named on stderr" \
  [ "$(grep '^korvane:' /tmp/user-plain.err)" = "korvane: The ATA disks could not be read (Operation not permitted)
korvane: nvme0: The health log needs the helper's rights (Operation not permitted)
korvane: nvme1: The health log needs the helper's rights (Operation not permitted)" ]
for c in nvme0 nvme1; do
  millidegrees=$(cat "$(hwmon_input $c)")
  $nvme_check kernel /tmp/user-plain.json $c "/tmp/$c.id-ctrl.json" "/tmp/$c.id-ns.json" \
    "$millidegrees" >"/tmp/$c.plain.compare" 2>&1
  compare_status=$?
  sed "s/^/  tester $c: /" "/tmp/$c.plain.compare"
  check "$c without rights: identity as nvme-cli reads it, hwmon's temperature, no health log" \
    [ $compare_status -eq 0 ]
done
korvane_as tester "/tmp/plain/korvane --report -" >/tmp/user-plain.txt 2>/dev/null
check "without the helper's rights korvane --report still has both NVMe sections" \
  sh -c "grep -q '^Data for NVMe Drive nvme0' /tmp/user-plain.txt &&
         grep -q '^Data for NVMe Drive nvme1' /tmp/user-plain.txt"

# No user can hide a disk from another. "tester" (in the disk group) holds an exclusive flock on
# every disk and stops a helper of its own after its greeting, its device nodes open; root's
# metrics and another user's JSON still read every device (the twelve disks, the optical drive,
# which has no metrics, and the two NVMe drives).
mkfifo /tmp/held-input
chmod 0666 /tmp/held-input
for node in $all_nodes; do
  as_user tester flock -x "/dev/$node" sleep 600 &
done
as_user tester /tmp/granted/korvane-smart-helper </tmp/held-input >/dev/null 2>&1 &
held_helper=$!
exec 7>/tmp/held-input
sleep 1
held_pid=
for process in /proc/[0-9]*; do
  case "$(tr '\0' ' ' <"$process/cmdline" 2>/dev/null)" in
    /tmp/granted/korvane-smart-helper*) held_pid=${process#/proc/} ;;
  esac
done
check "tester's helper has greeted and is stopped halfway" \
  sh -c "[ -n '$held_pid' ] && kill -STOP '$held_pid' && grep -q '^State:.*T' /proc/$held_pid/status"
$korvane --prometheus - >/tmp/held.prom 2>/tmp/held.err
held_status=$?
sed 's/^/  root korvane beside a held disk: /' /tmp/held.err
grep '^korvane_device_read_success\|^korvane_scan_success' /tmp/held.prom |
  sed "s/^/  root korvane beside a held disk (status $held_status): /"
check "disks held by another user: root's metrics read every device (status 0)" \
  sh -c "[ $held_status -eq 0 ] && grep -qx 'korvane_scan_success 1' /tmp/held.prom &&
         [ \$(grep -c '^korvane_device_read_success{.*} 1\$' /tmp/held.prom) -eq 14 ] &&
         ! grep -q '^korvane_device_read_success{.*} 0' /tmp/held.prom"
korvane_as outsider "/tmp/granted/korvane --json -" >/tmp/held.json 2>/tmp/held-user.err
held_user_status=$?
sed 's/^/  outsider korvane beside a held disk: /' /tmp/held-user.err
grep '"readError"' /tmp/held.json |
  sed "s/^/  outsider korvane beside a held disk (status $held_user_status): /"
check "disks held by another user: a third user's JSON reads every device (status 0)" \
  sh -c "[ $held_user_status -eq 0 ] && [ \$(grep -c '\"readError\": null' /tmp/held.json) -eq 15 ]"
[ -n "$held_pid" ] && kill -KILL "$held_pid" 2>/dev/null
exec 7>&-
wait "$held_helper" 2>/dev/null

# --- Self-tests: who may start one, and the drives' logs ----------------------------------------
# QEMU's IDE and AHCI disks run the off-line, short and extended tests (each ends at once and is
# logged as passed, at life time 4660 hours) and answer SMART READ LOG 06h and 01h.
#
# The guest has no systemd-logind: it stands in for the state logind keeps, which is what the
# helper's sd-login reads: a session is the cgroup2 scope user.slice/user-UID.slice/session-N.scope
# holding the session's processes, and /run/systemd/sessions/N with its properties (UID, ACTIVE,
# SEAT, REMOTE, ...); a user's display session is DISPLAY= in /run/systemd/users/UID.
mkdir -p /sys/fs/cgroup
mount -t cgroup2 cgroup2 /sys/fs/cgroup
mkdir -p /run/systemd/sessions /run/systemd/users
session() { # ID UID USER REMOTE: a session on seat0, active, and its scope
  mkdir -p "/sys/fs/cgroup/user.slice/user-$2.slice/session-$1.scope"
  printf '%s\n' "UID=$2" "USER=$3" ACTIVE=1 STATE=active IS_DISPLAY=1 "REMOTE=$4" TYPE=tty \
    CLASS=user SEAT=seat0 VTNR=1 SERVICE=login "SCOPE=session-$1.scope" >"/run/systemd/sessions/$1"
}
session 1 1001 outsider 0
session 2 1002 stranger 1
in_session() { # ID USER COMMAND_LINE: USER's command, its processes in session ID's scope
  scope=$(ls -d /sys/fs/cgroup/user.slice/user-*.slice/session-$1.scope)
  sh -c 'echo $$ >"$0/cgroup.procs" && exec su -s /bin/sh "$1" -c "$2"' "$scope" "$2" "$3"
}
node_of_model() { # MODEL -> the node the scan found it at
  sed -n "s/^DEVICE [0-9]* name=\([a-z0-9]*\) atapi=0 .* model=$1\$/\1/p" /tmp/root.log
}
self_test=/opt/korvane/korvane-guest-self-test
granted=/tmp/granted/korvane-smart-helper
ide_disk=$(node_of_model "KORVANE PIIX SLAVE")
ahci_disk=$(node_of_model "KORVANE AHCI0 PORT1")
echo "  self-tests: Korvane starts them on $ide_disk (IDE), smartctl on $ahci_disk (AHCI)"
selftest_log() { smartctl -d sat -l selftest "/dev/$1" | sed -n '/^Num/,$p'; }

# A user with the helper's rights, in an active local session, starts a short test through
# Korvane's driver and helper; smartctl then lists it.
in_session 1 outsider "$self_test start $granted $ide_disk short" >/tmp/start-session.log 2>&1
start_status=$?
sed 's/^/  outsider in session 1: /' /tmp/start-session.log
selftest_log "$ide_disk" >/tmp/ide-selftest.txt
sed 's/^/  smartctl -l selftest: /' /tmp/ide-selftest.txt
check "$ide_disk: a user in an active local session starts a short test through the helper" \
  sh -c "[ $start_status -eq 0 ] && grep -qx 'STARTED $ide_disk' /tmp/start-session.log"
check "$ide_disk: smartctl -l selftest lists Korvane's test: short, completed, 4660 hours" \
  grep -Eq '^# 1 +Short offline +Completed without error +00% +4660 ' /tmp/ide-selftest.txt

# The same user's program in no session (as one a desktop starts in a user scope): the user's
# display session is asked instead.
printf '%s\n' NAME=outsider STATE=active DISPLAY=1 SESSIONS=1 >/run/systemd/users/1001
as_user outsider $self_test start $granted "$ide_disk" extended >/tmp/start-display.log 2>&1
display_status=$?
sed 's/^/  outsider, display session: /' /tmp/start-display.log
check "$ide_disk: without a session of its own, the user's active display session lets it start" \
  sh -c "[ $display_status -eq 0 ] &&
         [ \$(smartctl -d sat -l selftest /dev/$ide_disk | grep -c '^# [0-9]') -eq 2 ]"

# The korvane command itself, in the same active session: smartctl then lists a third test.
in_session 1 outsider "/tmp/granted/korvane --self-test short $ide_disk" >/tmp/start-command.log 2>&1
command_status=$?
sed 's/^/  outsider, korvane --self-test: /' /tmp/start-command.log
check "$ide_disk: korvane --self-test short in an active local session starts it; smartctl lists it" \
  sh -c "[ $command_status -eq 0 ] && grep -q '^Short self-test started on $ide_disk' /tmp/start-command.log &&
         [ \$(smartctl -d sat -l selftest /dev/$ide_disk | grep -c '^# [0-9]') -eq 3 ]"

# A test smartctl started appears in Korvane's reading of the log as smartctl shows it; the
# summary error log agrees too (count and entries). Reading needs no session.
smartctl -d sat -t short "/dev/$ahci_disk" >/tmp/smartctl-start.log 2>&1
for node in $ahci_disk $ide_disk; do
  smartctl -j -d sat -l selftest -l error "/dev/$node" >"/tmp/$node.logs.json" 2>&1
  as_user stranger $self_test log $granted "$node" "/tmp/$node.logs.json" \
    >"/tmp/$node.logs.compare" 2>&1
  compare_status=$?
  grep -v '^SECTOR' "/tmp/$node.logs.compare" | sed "s/^/  stranger reads $node: /"
  check "$node: the self-test and error logs read through the helper agree with smartctl's" \
    [ $compare_status -eq 0 ]
done
check "$ahci_disk: smartctl's short test is in Korvane's reading, one entry, passed" \
  sh -c "grep -qx 'same self-test entries: korvane=1 smartctl=1' /tmp/$ahci_disk.logs.compare &&
         grep -q '^ENTRY type=short ' /tmp/$ahci_disk.logs.compare"

# Users without an active local session are refused and nothing reaches the drive: "stranger" in
# no session and with no display session, then in a remote session (an ssh login).
selftest_log "$ahci_disk" >/tmp/ahci-before.txt
grep '^SECTOR' "/tmp/$ahci_disk.logs.compare" >/tmp/ahci-sector-before
as_user stranger $self_test start $granted "$ahci_disk" short >/tmp/start-none.log 2>&1
none_status=$?
in_session 2 stranger "$self_test start $granted $ahci_disk short" >/tmp/start-remote.log 2>&1
remote_status=$?
korvane_as stranger "/tmp/granted/korvane --self-test short $ahci_disk" >/tmp/start-none-command.log 2>&1
none_command_status=$?
sed 's/^/  stranger, no session, korvane --self-test: /' /tmp/start-none-command.log
sed 's/^/  stranger, no session: /' /tmp/start-none.log
sed 's/^/  stranger, remote session: /' /tmp/start-remote.log
selftest_log "$ahci_disk" >/tmp/ahci-after.txt
smartctl -j -d sat -l selftest -l error "/dev/$ahci_disk" >/tmp/ahci-after.json 2>&1
as_user stranger $self_test log $granted "$ahci_disk" /tmp/ahci-after.json |
  grep '^SECTOR' >/tmp/ahci-sector-after
check "$ahci_disk: a user in no session is refused: Operation not permitted" \
  sh -c "[ $none_status -eq 3 ] &&
         grep -qx 'REFUSED $ahci_disk errno=1 error=Operation not permitted' /tmp/start-none.log"
check "$ahci_disk: a user in a remote session is refused: Operation not permitted" \
  sh -c "[ $remote_status -eq 3 ] &&
         grep -qx 'REFUSED $ahci_disk errno=1 error=Operation not permitted' /tmp/start-remote.log"
check "$ahci_disk: korvane --self-test as a user in no session is refused (status 3)" \
  sh -c "[ $none_command_status -eq 3 ] && grep -q 'needs root or an active local session' /tmp/start-none-command.log"
check "$ahci_disk: after the refusals smartctl -l selftest and the log's sector are unchanged" \
  sh -c "cmp -s /tmp/ahci-before.txt /tmp/ahci-after.txt &&
         cmp -s /tmp/ahci-sector-before /tmp/ahci-sector-after && [ -s /tmp/ahci-sector-after ]"

finish
