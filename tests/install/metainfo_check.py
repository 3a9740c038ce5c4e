#!/usr/bin/env python3
"""What appstreamcli cannot know about Korvane's AppStream entry: that its newest release is the
project's version, that each screenshot's address is the home page followed by the path of a
picture in this repository, and that the picture has the size the entry gives.

Usage: metainfo_check.py METAINFO SOURCE_DIR VERSION
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def main():
    metainfo, source, version = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    component = ElementTree.parse(metainfo).getroot()
    failures = []

    releases = component.findall("releases/release")
    newest = releases[0].get("version") if releases else None
    if newest != version:
        failures.append(f"the newest release is {newest}, the project's version {version}")

    homepage = component.findtext("url[@type='homepage']", "").rstrip("/") + "/"
    images = component.findall("screenshots/screenshot/image")
    if not images:
        failures.append("no screenshot")
    for image in images:
        address = (image.text or "").strip()
        if not address.startswith(homepage):
            failures.append(f"{address} is not below the home page {homepage}")
            continue
        picture = source / address[len(homepage):]
        size = png_size(picture) if picture.is_file() else None
        if size is None:
            failures.append(f"{address}: {picture} is not a PNG picture in the repository")
        elif size != (int(image.get("width", 0)), int(image.get("height", 0))):
            failures.append(f"{address}: the picture is {size[0]}x{size[1]}, the entry says "
                            f"{image.get('width')}x{image.get('height')}")

    for failure in failures:
        print(f"FAIL: {metainfo}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
