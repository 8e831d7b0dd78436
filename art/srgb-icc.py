#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a compact sRGB display profile (ICC v4.3) for the start page's logo.

The profile holds only what a colour-managed decoder needs: the D50-adapted
sRGB primaries, the sRGB tone curve as one parametric curve shared by the
three channels, the D65 to D50 adaptation matrix, and short texts.
"""
import hashlib
import struct
import sys


def s15f16(value):
    return struct.pack(">i", round(value * 65536))


def xyz(x, y, z):
    return b"XYZ " + bytes(4) + s15f16(x) + s15f16(y) + s15f16(z)


def mluc(text):
    utf16 = text.encode("utf-16-be")
    # One record (en-US); the string follows the 28 bytes of header and record.
    return b"mluc" + bytes(4) + struct.pack(">II2s2sII", 1, 12, b"en", b"US", len(utf16), 28) + utf16


def sf32(matrix):
    return b"sf32" + bytes(4) + b"".join(s15f16(v) for row in matrix for v in row)


def para_srgb():
    # IEC 61966-2-1: Y = ((aX + b) ^ g) for X >= d, else cX.
    g, a, b, c, d = 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045
    return b"para" + bytes(4) + struct.pack(">HH", 3, 0) + b"".join(s15f16(v) for v in (g, a, b, c, d))


def pad4(data):
    return data + bytes(-len(data) % 4)


D50 = (0.9642, 1.0, 0.8249)
# Bradford adaptation from the D65 white of sRGB to the D50 connection space.
BRADFORD_D65_D50 = (
    (1.0478112, 0.0228866, -0.0501270),
    (0.0295424, 0.9904844, -0.0170491),
    (-0.0092345, 0.0150436, 0.7521316),
)

curve = para_srgb()
tags = [
    (b"desc", mluc("sRGB")),
    (b"cprt", mluc("CC0")),
    (b"wtpt", xyz(*D50)),
    (b"chad", sf32(BRADFORD_D65_D50)),
    (b"rXYZ", xyz(0.4360747, 0.2225045, 0.0139322)),
    (b"gXYZ", xyz(0.3850649, 0.7168786, 0.0971045)),
    (b"bXYZ", xyz(0.1430804, 0.0606169, 0.7141733)),
    (b"rTRC", curve),
    (b"gTRC", curve),
    (b"bTRC", curve),
]

# Lay out the tag data after the header and the tag table; equal data is stored once.
offset = 128 + 4 + 12 * len(tags)
table, body, placed = b"", b"", {}
for signature, data in tags:
    if data not in placed:
        placed[data] = offset + len(body)
        body += pad4(data)
    table += signature + struct.pack(">II", placed[data], len(data))

size = offset + len(body)
header = (
    struct.pack(">I", size)
    + bytes(4)  # preferred CMM: none
    + bytes((4, 0x30, 0, 0))  # version 4.3
    + b"mntr" + b"RGB " + b"XYZ "
    + struct.pack(">6H", 2025, 1, 1, 0, 0, 0)
    + b"acsp"
    + bytes(4)  # primary platform: none
    + bytes(4)  # flags
    + bytes(4) + bytes(4)  # device manufacturer and model
    + bytes(8)  # device attributes
    + struct.pack(">I", 0)  # rendering intent: perceptual
    + s15f16(D50[0]) + s15f16(D50[1]) + s15f16(D50[2])
    + bytes(4)  # creator
    + bytes(16)  # profile ID, filled in below
    + bytes(28)
)
assert len(header) == 128
profile = bytearray(header + struct.pack(">I", len(tags)) + table + body)
# The profile ID is the MD5 of the profile with flags, intent and ID zeroed; they already are.
profile[84:100] = hashlib.md5(bytes(profile)).digest()

with open(sys.argv[1], "wb") as out:
    out.write(profile)
