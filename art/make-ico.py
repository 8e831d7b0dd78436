#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a Windows .ico whose images are the given PNG files, in the given order.

Every image is stored PNG-compressed as it stands (ImageMagick would store the
small sizes as bitmaps). Usage: make-ico.py OUT.ico IMAGE.png...
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size_and_depth(data):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit("not a PNG file")
    width, height, bit_depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if bit_depth != 8 or colour_type != 6:
        sys.exit("icon images must be 8-bit RGBA PNG (32 bits a pixel)")
    if width != height or not 1 <= width <= 256:
        sys.exit(f"icon images must be square and at most 256 pixels, not {width}x{height}")
    return width


out, images = sys.argv[1], [open(path, "rb").read() for path in sys.argv[2:]]
header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
entries, offset = b"", 6 + 16 * len(images)
for data in images:
    size = png_size_and_depth(data) % 256  # 256 is written as 0
    entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
    offset += len(data)

with open(out, "wb") as ico:
    ico.write(header + entries + b"".join(images))
