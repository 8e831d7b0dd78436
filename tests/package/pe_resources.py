#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a Windows installer's own identity: tests/package/pe_resources.py SETUP.EXE ICON.ICO VERSION

It must be a 64-bit (PE32+, x86-64) program whose version resources (one per language) name
Kasbelo and VERSION, and whose icon is ICON.ICO's images, byte for byte.
"""
import struct
import sys

setup_path, ico_path, version = sys.argv[1:]
data = open(setup_path, "rb").read()

pe = struct.unpack_from("<I", data, 0x3C)[0]
assert data[pe : pe + 4] == b"PE\0\0", "not a PE file"
machine, section_count = struct.unpack_from("<HH", data, pe + 4)
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
optional = pe + 24
magic = struct.unpack_from("<H", data, optional)[0]
assert (machine, magic) == (0x8664, 0x20B), f"not a 64-bit x86-64 program ({machine:#x}, {magic:#x})"

sections = []
for i in range(section_count):
    at = optional + optional_size + 40 * i
    virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
    sections.append((address, max(virtual_size, raw_size), raw_at))


def file_offset(rva):
    for address, size, raw_at in sections:
        if address <= rva < address + size:
            return rva - address + raw_at
    raise AssertionError(f"address {rva:#x} is in no section")


# The resource directory is the third entry of PE32+'s data directories.
resources = file_offset(struct.unpack_from("<I", data, optional + 112 + 16)[0])


def entries(directory):
    named, numbered = struct.unpack_from("<HH", data, resources + directory + 12)
    for i in range(named + numbered):
        yield struct.unpack_from("<II", data, resources + directory + 16 + 8 * i)


def leaves(directory):
    for _, target in entries(directory):
        if target & 0x80000000:
            yield from leaves(target & 0x7FFFFFFF)
        else:
            rva, size = struct.unpack_from("<II", data, resources + target)
            yield data[file_offset(rva) : file_offset(rva) + size]


by_type = {kind: list(leaves(target & 0x7FFFFFFF)) for kind, target in entries(0)}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def version_string(block, key):
    name = key.encode("utf-16-le") + b"\0\0"
    at = block.find(name)
    assert at >= 0, f"no {key} in a version resource"
    start = at + len(name)
    start += -start % 4
    end = start
    while block[end : end + 2] != b"\0\0":
        end += 2
    return block[start:end].decode("utf-16-le")


assert len(by_type.get(RT_VERSION, [])) == 2, "not one version resource for each of two languages"
for block in by_type[RT_VERSION]:
    for key, want in (("ProductName", "Kasbelo"), ("FileVersion", version), ("ProductVersion", version)):
        got = version_string(block, key)
        assert got == want, f"{key} is {got!r}, not {want!r}"

ico = open(ico_path, "rb").read()
count = struct.unpack_from("<H", ico, 4)[0]
ico_images = []
for i in range(count):
    size, at = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
    ico_images.append(ico[at : at + size])
assert sorted(by_type.get(RT_ICON, [])) == sorted(ico_images), "the installer's icon is not icon.ico"
