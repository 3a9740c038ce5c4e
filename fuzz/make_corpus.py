#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under corpus/: small inputs of our own making,
mostly taken from the emulated drive folders. Run it again after changing a seed here."""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVES = os.path.join(HERE, "..", "tests", "fixtures", "drives")


def read(*parts):
    with open(os.path.join(DRIVES, *parts), "rb") as f:
        return f.read()


def identify_seeds():
    seeds = {}
    for folder, device in [("four-disks", 0), ("four-disks", 1), ("four-disks", 3), ("mixed", 1),
                           ("mixed", 2)]:
        seeds[f"{folder}-{device}"] = read(folder, str(device), "identify.bin")
    disk = bytearray(read("four-disks", "0", "identify.bin"))
    seeds["short-100"] = bytes(disk[:100])
    latin = bytearray(disk)
    latin[54:58] = b"\xe9\xc4\xff\x80"  # model bytes above 0x7F, no zero before the end
    seeds["latin1-model"] = bytes(latin)
    word83 = bytearray(disk)
    word83[166:168] = b"\xff\xff"  # word 83 invalid (bits 14 and 15 set): the 28-bit count counts
    seeds["word83-invalid"] = bytes(word83)
    return seeds


def attribute_seeds():
    seeds = {}
    for folder, device in [("four-disks", 0), ("two-disks", 1), ("mixed", 0)]:
        seeds[f"{folder}-{device}"] = (read(folder, str(device), "smart.bin") +
                                       read(folder, str(device), "thresholds.bin"))
    seeds["no-thresholds"] = read("one-disk", "0", "smart.bin")
    full = bytearray(512)
    for k in range(30):  # every entry used, 194 twice: the last one counts
        at = 2 + 12 * k
        full[at] = 194 if k in (3, 29) else 200 + k
        full[at + 5:at + 11] = bytes([k, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])
    seeds["thirty-entries"] = bytes(full) + bytes([0xFF] * 512)
    return seeds


def format_seeds():
    return {
        "attribute-line": b"\x00\x01" + b"HDA Temperature\x00" * 3 + bytes(range(40)),
        "free-pattern": b"\x01%2X %29s%d%20s%d%%%f%x%-5s%99999d%" + bytes(range(64)),
        "doubles": b"\x02" + b"\xff" * 32 + b"\x7f\xf0" + b"\x00" * 30,
    }


def settings_seeds():
    return {
        "written": b"[Main]\nUpdateTime=1\nWarnTemp=45\nShowWarn=1\nPlayWarn=1\nWhatToDo=0\n"
                   b"AutoRun=1\n",
        "odd-values": b"[Main]\r\nUpdateTime= 7 \r\nWarnTemp=-2147483648\r\nShowWarn=\"1\"\r\n"
                      b"PlayWarn=1, 2\r\nWhatToDo=2147483648\r\nAutoRun=@Variant(\\0\\0\\0\\x1)\r\n",
        "escapes": b"; comment\n[Main]\nUpdateTime=\\x41\\n\nWarnTemp=+0045\n[%4D%61in]\n"
                   b"WhatToDo=1\n[Main\nAutoRun\n=\n\xff\xfe[Main]\n",
    }


MOUNTINFO = (
    b"22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,errors=remount-ro\n"
    b"23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    b"30 22 8:2 /@home /home rw,noatime shared:5 master:3 - btrfs /dev/sda2 "
    b"rw,compress=zstd:3,subvol=/@home\n"
    b"31 22 8:17 / /media/My\\040Disk\\011tab rw - vfat /dev/sdb1 rw,uid=1000,codepage=437\n"
    b"32 22 0:40 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
    b"33 22 8:33 / /mnt/win ro - ntfs3 /dev/sdc1 ro,nocase,iocharset=utf8\n"
    b"34 30 8:2 /@snap /home/snap rw - btrfs /dev/sda2 rw\n"
)


def mount_seeds():
    return {
        "machine": MOUNTINFO,
        "broken-lines": b"x y 8:1 / /a rw - ext4 /dev/sda1 rw\n1 2 8:1 / /b rw\n"
                        b"3 4 8:1 / /c rw a b c d e f g - ext4 /dev/sda1\n"
                        b"5 6 8:x / /d rw - ext4 /dev/sda1 rw\n7 8 8:1 / \\400\\77 rw - - - -\n",
    }


def sealed(sector):
    """Sets byte 511 so that the 512 bytes add up to 0 mod 256."""
    sector[511] = (-sum(sector[:511])) & 0xFF
    return bytes(sector)


def smart_data(execution=0x00, offline=0x7B, short=2, extended=0xFF, conveyance=5,
               extended_word=1234):
    sector = bytearray(512)
    sector[0] = 0x10
    sector[363] = execution
    sector[367] = offline
    sector[368:370] = b"\x03\x00"
    sector[370] = 0x01
    sector[372:375] = bytes([short, extended, conveyance])
    sector[375:377] = struct.pack("<H", extended_word)
    return sealed(sector)


def self_test_log(descriptors, index):
    """descriptors: (number 1-21, subcommand, execution status, hours, failing LBA)."""
    sector = bytearray(512)
    sector[0] = 0x01
    for number, subcommand, status, hours, lba in descriptors:
        at = 2 + 24 * (number - 1)
        sector[at:at + 9] = struct.pack("<BBHBI", subcommand, status, hours, 0x2C, lba)
    sector[508] = index
    return sealed(sector)


def self_test_seeds():
    """The SMART READ DATA sector, then the self-test log."""
    full = [(n, 0x01 if n % 2 else 0x02, 0x00, 100 + n, 0xFFFFFFFF) for n in range(1, 22)]
    log = self_test_log([(1, 0x01, 0x00, 1200, 0xFFFFFFFF), (2, 0x81, 0x73, 1250, 74565),
                         (3, 0x02, 0xF9, 1300, 0xFFFFFFFF)], 3)
    bad = bytearray(log)
    bad[100] ^= 1
    return {
        "running-after-a-failure": smart_data(execution=0xF9) + log,
        "full-wrapped": smart_data() + self_test_log(full, 5),
        "empty": smart_data(execution=0x00, offline=0x03) + bytes(512),
        "bad-checksum": smart_data(execution=0x50) + bytes(bad),
        "bad-index": smart_data() + self_test_log([(1, 0x01, 0x00, 5, 0)], 22),
        "short-log": smart_data() + log[:200],
    }


def error_log(errors, index, count):
    """errors: (structure 1-5, [(command, features, count, lba, device, ms)], error, status,
    state, hours, lba)."""
    sector = bytearray(512)
    sector[0] = 0x01
    sector[1] = index
    for number, commands, error, status, state, hours, lba in errors:
        at = 2 + 90 * (number - 1)
        for k, (command, features, sectors, cmd_lba, device, ms) in enumerate(commands):
            place = at + 12 * (5 - len(commands) + k)
            sector[place:place + 12] = struct.pack(
                "<8BI", 0x08, features, sectors, cmd_lba & 0xFF, (cmd_lba >> 8) & 0xFF,
                (cmd_lba >> 16) & 0xFF, device | ((cmd_lba >> 24) & 0x0F), command, ms)
        r = at + 60
        sector[r:r + 8] = bytes([0, error, 8, lba & 0xFF, (lba >> 8) & 0xFF, (lba >> 16) & 0xFF,
                                 0x40 | ((lba >> 24) & 0x0F), status])
        sector[r + 27] = state
        sector[r + 28:r + 30] = struct.pack("<H", hours)
    sector[452:454] = struct.pack("<H", count)
    return sealed(sector)


def error_log_seeds():
    read = [(0xEF, 0x03, 0x46, 0, 0x40, 0), (0xC8, 0, 8, 0x1000, 0xE0, 1000),
            (0xB0, 0xD0, 1, 0xC24F00, 0xA0, 2000), (0x60, 0x08, 0x10, 0x12D680, 0x40, 3723004),
            (0x60, 0x08, 0x18, 0x12D687, 0x40, 3723100)]
    crc = [(0x35, 0, 0x80, 0x2000, 0x40, 59999)]
    five = [(n, read, 0x40, 0x51, 0x03, 1000 + n, 0x12D687 + n) for n in range(1, 6)]
    one = error_log([(1, read, 0x40, 0x51, 0x03, 4321, 0x12D687)], 1, 1)
    bad = bytearray(one)
    bad[3] ^= 0xFF
    return {
        "read-failure-and-crc": error_log([(1, read, 0x40, 0x51, 0x03, 4321, 0x12D687),
                                           (5, crc, 0x84, 0x51, 0x43, 77, 0x2000)], 1, 2),
        "five-wrapped": error_log(five, 2, 0xFFFF),
        "empty": bytes(512),
        "bad-checksum": bytes(bad),
        "bad-index": error_log([(1, read, 0x40, 0x51, 0x03, 1, 0)], 0, 3),
        "short": one[:300],
    }


def nvme_self_test_log(operation, completion, results):
    """results: (code, result, hours, segment, valid, nsid, lba, sct, sc), newest first; the rest
    not used."""
    log = bytearray(564)
    log[0] = operation
    log[1] = completion
    for k in range(20):
        at = 4 + 28 * k
        if k >= len(results):
            log[at] = 0x0F
            continue
        code, result, hours, segment, valid, nsid, lba, sct, sc = results[k]
        log[at:at + 26] = struct.pack("<4BQIQ2B", (code << 4) | result, segment, valid, 0, hours,
                                      nsid, lba, sct, sc)
    return bytes(log)


def nvme_self_test_seeds():
    """Identify Controller's OACS bit 4 (bit 0 of the first byte) and EDSTT / 37 (the second),
    then the log."""
    results = [(1, 1, 5001, 0, 0, 0, 0, 0, 0), (2, 7, 5000, 2, 0x0F, 1, 123456, 2, 0x81),
               (1, 0, 4000, 0, 0, 0, 0, 0, 0)]
    return {
        "running-after-a-failure": b"\x01\x02" + nvme_self_test_log(1, 30, results),
        "twenty-results": b"\x01\x05" + nvme_self_test_log(
            0, 0, [(1 + k % 2, k % 10, 100 + k, k, k % 16, k, k * 1000, k % 8, k) for k in range(20)]),
        "all-zero": b"\x01\x00" + bytes(564),
        "no-self-test": b"\x00\x10" + nvme_self_test_log(0, 0, []),
        "short": b"\x01\x01" + nvme_self_test_log(2, 99, results)[:100],
    }


SMART_RCV = 0x7C088
SMART_SEND = 0x7C084


def request(device, code, command, features=0, out_size=528, buffer_size=512, cyl=(0, 0),
            count=1, number=1, head=None, in_size=32, magic=0x5148534B):
    head = (0xA0 | ((device & 1) << 4)) if head is None else head
    record = struct.pack("<I8BB3B4I", buffer_size, features, count, number, cyl[0], cyl[1], head,
                         command, 0, device, 0, 0, 0, 0, 0, 0, 0)
    assert len(record) == 32
    return struct.pack("<5I", magic, device, code, in_size, out_size) + record


def nvme_seeds():
    """First byte: Identify Controller length / 32; then the controller data, then the bytes read
    as both Identify Namespace and health log."""
    seeds = {}
    for controller in ("nvme0", "nvme1"):
        ctrl = read("nvme-and-ata", controller, "identify-controller.bin")
        ns = read("nvme-and-ata", controller, "identify-namespace.bin")
        log = read("nvme-and-ata", controller, "smart-log.bin")
        seeds[f"{controller}-controller-and-log"] = bytes([128]) + ctrl + log
        seeds[f"{controller}-short-controller-and-namespace"] = bytes([9]) + ctrl[:288] + ns
    return seeds


def helper_seeds():
    identify = request(0, SMART_RCV, 0xEC)
    enable = request(1, SMART_SEND, 0xB0, features=0xD8, out_size=16, buffer_size=0,
                     cyl=(0x4F, 0xC2))
    data = request(2, SMART_RCV, 0xB0, features=0xD0, cyl=(0x4F, 0xC2))
    thresholds = request(3, SMART_RCV, 0xB0, features=0xD1, cyl=(0x4F, 0xC2))
    return {
        "scan": b"\x04" + identify + enable + data + thresholds,
        "atapi": b"\x02" + request(1, SMART_RCV, 0xA1),
        "refused-then-more": b"\x01" + request(2, SMART_RCV, 0xEC) +
                             request(0, SMART_RCV, 0xB0, features=0xD4, cyl=(0x4F, 0xC2)) +
                             identify,
        "bad-magic": b"\x04" + request(0, SMART_RCV, 0xEC, magic=0x12345678),
        "oversized": b"\x04" + request(0, SMART_RCV, 0xEC, in_size=0xFFFFFFFF),
        "truncated": b"\x04" + identify[:30],
        "nvme": b"\x01" + nvme_request(0, 1) + nvme_request(2, 2) + nvme_request(1, 3) +
                nvme_request(0, 9) + identify,
        "nvme-reserved": b"\x00" + nvme_request(0, 3, reserved=1),
        "power": b"\x04" + request(1, SMART_SEND, 0xE5, out_size=24, buffer_size=0) +
                 request(0, SMART_SEND, 0xE5, out_size=24, buffer_size=0) +
                 request(2, SMART_SEND, 0xE5, out_size=16, buffer_size=0) + identify,
        "self-check": b"\x04" + request(1, SMART_SEND, 0xB0, features=0xDA, out_size=24,
                                         buffer_size=0, cyl=(0x4F, 0xC2)) +
                      request(0, SMART_SEND, 0xB0, features=0xDA, out_size=24, buffer_size=0,
                              cyl=(0x4F, 0xC2)) +
                      request(3, SMART_SEND, 0xB0, features=0xDA, out_size=16, buffer_size=0,
                              cyl=(0x4F, 0xC2)) + identify,
        # The two logs and a self-test's start and abort; the first byte's high bit gives the
        # caller the right to start one.
        "self-tests-refused": b"\x04" + self_test_requests(),
        "self-tests-allowed": b"\x84" + self_test_requests(),
    }


def self_test_requests():
    logs = b"".join(request(1, SMART_RCV, 0xB0, features=0xD5, number=n, cyl=(0x4F, 0xC2))
                    for n in (0x06, 0x01, 0x02))
    starts = b"".join(request(0, SMART_SEND, 0xB0, features=0xD4, number=n, out_size=16,
                              buffer_size=0, cyl=(0x4F, 0xC2)) for n in (0x01, 0x02, 0x03, 0x7F, 0x81))
    nvme = b"".join(nvme_request(0, c) for c in (4, 5, 6, 7, 8))
    return logs + starts + nvme


def nvme_request(controller, command, reserved=0):
    return struct.pack("<5I", 0x4E48534B, controller, command, reserved, 0)


def main():
    root = os.path.join(HERE, "corpus")
    targets = {
        "fuzz_identify": identify_seeds(),
        "fuzz_attributes": attribute_seeds(),
        "fuzz_nvme": nvme_seeds(),
        "fuzz_self_test_log": self_test_seeds(),
        "fuzz_error_log": error_log_seeds(),
        "fuzz_nvme_self_test_log": nvme_self_test_seeds(),
        "fuzz_format": format_seeds(),
        "fuzz_settings": settings_seeds(),
        "fuzz_mount_table": mount_seeds(),
        "fuzz_helper_request": helper_seeds(),
    }
    for target, seeds in targets.items():
        folder = os.path.join(root, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
