#!/usr/bin/env python3
"""Writes one emulated drive's saved sectors in the form `skdump --load=FILE` (libatasmart) reads:
a sequence of items, each a 4-byte tag and a 4-byte length (both big-endian) and the bytes.
Tags: IDFY (IDENTIFY DEVICE, 512 bytes), SMST (SMART RETURN STATUS: 1 good, 4 bytes), SMDT (SMART
READ DATA, 512 bytes), SMTH (SMART READ THRESHOLDS, 512 bytes). The IDENTIFY copy gets the
"SMART supported" and "SMART enabled" bits (word 82 and word 85, bit 0) that our drive folders
leave clear, since the SMART sectors themselves say so, and libatasmart reads the attributes only
when IDENTIFY does.

    make_blob.py DEVICE_FOLDER OUTPUT_FILE
"""
import os
import struct
import sys


def item(tag, data):
    return tag + struct.pack(">I", len(data)) + data


def sector(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read(512)
    return data.ljust(512, b"\0")


def with_smart_bits(identify):
    data = bytearray(identify)
    for word in (82, 85):
        data[2 * word] |= 0x01
    return bytes(data)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    folder, output = argv[1], argv[2]
    blob = (item(b"IDFY", with_smart_bits(sector(folder, "identify.bin"))) +
            item(b"SMST", struct.pack(">I", 1)) +
            item(b"SMDT", sector(folder, "smart.bin")) +
            item(b"SMTH", sector(folder, "thresholds.bin")))
    with open(output, "wb") as f:
        f.write(blob)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
