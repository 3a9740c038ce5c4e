#!/bin/bash
# Boots a QEMU guest (software emulation, machine "pc") with thirteen ATA devices, far more than
# the version record's four: three PIIX IDE disks (the first master over 128 GiB) and a PIIX ATAPI
# drive, six disks on a first AHCI controller (PCI 00:05.0, every port) and three on a second one
# (00:06.0, ports 0, 1 and 3), and two NVMe controllers (the second with 4096-byte blocks and a
# critical warning set); then runs guest-init.sh inside it: the helper and the drive scan next to
# smartctl, the `korvane` command's JSON next to smartctl and nvme-cli, as root and as unprivileged
# users, and self-tests started and logs read through the helper next to smartctl's. The disks'
# images are sparse files, removed at the end.
#   qemu-ata-test.sh HELPER SCAN GUEST_INIT WORKDIR KORVANE NVME_CHECK ATA_CHECK SELF_TEST
# The Debian kernel and nvme-cli (with libnvme) are downloaded with apt-get into WORKDIR/cache
# and unpacked there (not installed on this machine). Exits 77 (skipped) only when QEMU is not
# installed.
set -euo pipefail

helper=$1 scan=$2 guest_init=$3 work=$4 korvane=$5 nvme_check=$6 ata_check=$7 self_test=$8

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

command -v qemu-system-x86_64 >/dev/null ||
  skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"

missing=()
for tool in busybox smartctl setcap flock cpio gzip ldd apt-get apt-cache dpkg-deb depmod; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) ||
  fail "missing tools: ${missing[*]} (Debian packages busybox-static smartmontools libcap2-bin cpio kmod)"

cache=$work/cache
run=$work/run
mkdir -p "$cache"
rm -rf "$run"
mkdir -p "$run"

# --- The kernel and its modules, unpacked from Debian's package -------------------------------
kver=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: linux-image-\([0-9][^ ]*-amd64\)$/\1/p' | head -n 1 || true)
if [[ -z $kver ]]; then
  # No package lists: use a kernel unpacked by an earlier run, if any.
  kver=$(ls "$cache/kernel" 2>/dev/null | sort -V | tail -n 1 || true)
fi
[[ -n $kver ]] || fail "cannot tell the Debian kernel version (run apt-get update)"
kcache=$cache/kernel/$kver
modules="ata_piix ahci sd_mod sr_mod sg nvme"
if [[ ! -f $kcache/modules/order || $(cat "$kcache/modules/wanted" 2>/dev/null) != "$modules" ]]; then
  # Unpack the package, keep the kernel and the modules the guest loads, in load order.
  rm -rf "$kcache" "$cache/unpack"
  mkdir -p "$cache/unpack" "$kcache/modules"
  (cd "$cache/unpack" && apt-get download -q "linux-image-$kver") ||
    fail "cannot download linux-image-$kver"
  dpkg-deb -x "$cache/unpack/linux-image-${kver}"_*.deb "$cache/unpack/root"
  kroot=$cache/unpack/root
  moddir=$kroot/lib/modules/$kver
  [[ -f $moddir/modules.dep ]] || depmod -b "$kroot" "$kver"
  declare -A loaded=()
  order=()
  load() { # each module after its dependencies
    local rel=$1 dep
    [[ -n ${loaded[$rel]:-} ]] && return
    loaded[$rel]=1
    for dep in $(sed -n "s|^$rel: *||p" "$moddir/modules.dep"); do load "$dep"; done
    order+=("$rel")
  }
  for name in $modules; do
    rel=$(grep -o "^[^:]*/$name\.ko[^:]*" "$moddir/modules.dep" | head -n 1)
    [[ -n $rel ]] || fail "module $name not found in $kver"
    load "$rel"
  done
  for rel in "${order[@]}"; do
    cp "$moddir/$rel" "$kcache/modules/"
    basename "$rel" >>"$kcache/modules/order.tmp"
  done
  cp "$kroot/boot/vmlinuz-$kver" "$kcache/vmlinuz"
  mv "$kcache/modules/order.tmp" "$kcache/modules/order"
  echo "$modules" >"$kcache/modules/wanted"
  rm -rf "$cache/unpack"
fi

# --- nvme-cli and libnvme, unpacked from Debian's packages -------------------------------------
ncache=$cache/nvme-cli
if [[ ! -x $ncache/root/usr/sbin/nvme ]]; then
  rm -rf "$ncache"
  mkdir -p "$ncache/debs" "$ncache/root"
  (cd "$ncache/debs" && apt-get download -q nvme-cli libnvme1) ||
    fail "cannot download nvme-cli and libnvme1"
  for deb in "$ncache"/debs/*.deb; do dpkg-deb -x "$deb" "$ncache/root"; done
fi

# --- The initramfs -----------------------------------------------------------------------------
root=$run/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,run,opt/korvane}
copy_with_libraries() { # FILE DEST
  install -D -m 0755 "$1" "$root$2"
  local lib dest
  for lib in $(ldd "$1" 2>/dev/null | grep -o '/[^ ]*' || true); do
    dest=${lib#"$ncache/root"} # an unpacked library goes where the package puts it
    [[ -e $root$dest ]] || install -D -m 0755 "$(readlink -f "$lib")" "$root$dest"
  done
}
copy_with_libraries "$(command -v busybox)" /bin/busybox
copy_with_libraries "$(command -v smartctl)" /usr/sbin/smartctl
copy_with_libraries "$(command -v setcap)" /usr/sbin/setcap
copy_with_libraries "$(command -v flock)" /usr/bin/flock
copy_with_libraries "$helper" /opt/korvane/korvane-smart-helper
copy_with_libraries "$scan" /opt/korvane/korvane-guest-scan
copy_with_libraries "$korvane" /opt/korvane/korvane
copy_with_libraries "$nvme_check" /opt/korvane/korvane-guest-nvme-check
copy_with_libraries "$ata_check" /opt/korvane/korvane-guest-ata-check
copy_with_libraries "$self_test" /opt/korvane/korvane-guest-self-test
LD_LIBRARY_PATH=$ncache/root/usr/lib/x86_64-linux-gnu \
  copy_with_libraries "$ncache/root/usr/sbin/nvme" /usr/sbin/nvme
install -m 0755 "$guest_init" "$root/init"
cp -r "$kcache/modules" "$root/modules"
printf '%s\n' root:x:0:0:root:/:/bin/sh tester:x:1000:6::/tmp:/bin/sh \
  outsider:x:1001:1001::/tmp:/bin/sh stranger:x:1002:1002::/tmp:/bin/sh >"$root/etc/passwd"
printf '%s\n' root:x:0: disk:x:6: cdrom:x:24:outsider outsider:x:1001: stranger:x:1002: \
  >"$root/etc/group"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initrd.gz"

# --- The machine -------------------------------------------------------------------------------
# Each ATA disk: its image, and the model and serial it reports. Where each sits is in the model;
# guest-init.sh knows the port each model's place has.
truncate -s 200G "$run/piix-master.img" # sparse: a 48-bit disk
ata_disks=()
add_disk() { # ID DEVICE_OPTIONS MODEL SERIAL
  truncate -s 256M "$run/$1.img"
  ata_disks+=(-drive "if=none,id=$1,file=$run/$1.img,format=raw"
    -device "ide-hd,drive=$1,$2,model=$3,serial=$4")
}
ata_disks+=(-drive "if=none,id=pm,file=$run/piix-master.img,format=raw"
  -device "ide-hd,drive=pm,bus=ide.0,unit=0,model=KORVANE PIIX MASTER,serial=KVPM0001")
add_disk ps bus=ide.0,unit=1 "KORVANE PIIX SLAVE" KVPS0002
ata_disks+=(-device "ide-cd,bus=ide.1,unit=0,model=KORVANE PIIX ATAPI,serial=KVCD0003")
add_disk p2 bus=ide.1,unit=1 "KORVANE PIIX SECOND SLAVE" KVPS0004
ata_disks+=(-device ahci,id=ahci0,addr=0x5 -device ahci,id=ahci1,addr=0x6)
for port in 0 1 2 3 4 5; do
  add_disk "a0p$port" "bus=ahci0.$port" "KORVANE AHCI0 PORT$port" "KVA0P00$port"
done
for port in 0 1 3; do
  add_disk "a1p$port" "bus=ahci1.$port" "KORVANE AHCI1 PORT$port" "KVA1P00$port"
done
truncate -s 1G "$run/nvme-first.img" "$run/nvme-second.img"
trap 'rm -f "$run"/*.img' EXIT

console=$run/console.log
echo "Booting the guest (kernel $kver, software emulation)..."
set +e
timeout 600 qemu-system-x86_64 -M pc -accel tcg -m 1024 -smp 1 \
  -nodefaults -display none -serial stdio -no-reboot \
  -kernel "$kcache/vmlinuz" -initrd "$run/initrd.gz" \
  -append "console=ttyS0 panic=-1 loglevel=3" \
  "${ata_disks[@]}" \
  -drive if=none,id=nv0,file="$run/nvme-first.img",format=raw \
  -device nvme,drive=nv0,serial=KORVANE-NV0 \
  -drive if=none,id=nv1,file="$run/nvme-second.img",format=raw \
  -device nvme,drive=nv1,serial=KORVANE-NV1,smart_critical_warning=5,logical_block_size=4096,physical_block_size=4096 \
  </dev/null >"$console" 2>&1
status=$?
set -e
tr -d '\r' <"$console"

((status != 124)) || fail "the guest did not finish within 10 minutes"
((status == 0)) || fail "qemu ended with status $status"
summary=$(tr -d '\r' <"$console" | grep '^KORVANE-DONE' | tail -n 1 || true)
[[ -n $summary ]] || fail "the guest did not finish its checks"
failed=$(tr -d '\r' <"$console" | grep -c '^KORVANE-CHECK FAIL' || true)
passed=$(tr -d '\r' <"$console" | grep -c '^KORVANE-CHECK ok' || true)
echo "KORVANE guest: $passed checks passed, $failed failed"
((failed == 0 && passed > 0)) || fail "checks failed in the guest"
