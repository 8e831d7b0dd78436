#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the AppUserModelID a Windows shortcut (.lnk) carries, read as [MS-SHLLINK] and
[MS-PROPSTORE] describe the file: usage lnk_app_id.py LINK. Exit status 1, with the reason on
stderr, when the file is no shell link or carries no id."""
import struct
import sys
import uuid

LINK_CLSID = uuid.UUID("00021401-0000-0000-c000-000000000046")
APP_USER_MODEL = uuid.UUID("9f4c2855-9f79-4b39-a8d0-e1d42de1d5f3")
PROPERTY_STORE_BLOCK = 0xA0000009
STORAGE_VERSION = 0x53505331  # "1SPS"
VT_LPWSTR = 0x1F


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def u32(data, at):
    if at + 4 > len(data):
        fail(f"the file ends at {len(data)}, inside a field at {at}")
    return struct.unpack_from("<I", data, at)[0]


def u16(data, at):
    if at + 2 > len(data):
        fail(f"the file ends at {len(data)}, inside a field at {at}")
    return struct.unpack_from("<H", data, at)[0]


def extra_blocks(data):
    """The ExtraData blocks (signature, contents) after the header, ID list, link info and
    strings (section 2)."""
    if len(data) < 0x4C or u32(data, 0) != 0x4C or uuid.UUID(bytes_le=data[4:20]) != LINK_CLSID:
        fail("not a shell link")
    flags = u32(data, 20)
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + u16(data, at)
    if flags & 0x2:  # HasLinkInfo
        at += u32(data, at)
    width = 2 if flags & 0x80 else 1  # IsUnicode
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):  # name, relative path, working dir, arguments, icon
        if flags & bit:
            at += 2 + u16(data, at) * width
    while True:
        size = u32(data, at)
        if size < 4:
            return
        if size < 8 or at + size > len(data):
            fail(f"an extra data block at {at} of {size} bytes does not fit the file")
        yield u32(data, at + 4), data[at + 8 : at + size]
        at += size


def app_user_model_ids(store):
    """Property 5 of the AppUserModel format in a serialized property store."""
    at = 0
    while True:
        size = u32(store, at)
        if size == 0:
            return
        if u32(store, at + 4) != STORAGE_VERSION:
            fail("a property storage without its version")
        fmtid = uuid.UUID(bytes_le=store[at + 8 : at + 24])
        value_at = at + 24
        while fmtid == APP_USER_MODEL:
            value_size = u32(store, value_at)
            if value_size == 0:
                break
            pid = u32(store, value_at + 4)
            kind = u16(store, value_at + 9)
            if pid == 5 and kind == VT_LPWSTR:
                count = u32(store, value_at + 13)
                text = store[value_at + 17 : value_at + 17 + 2 * count].decode("utf-16-le")
                yield text.rstrip("\0")
            value_at += value_size
        at += size


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    ids = [i for sig, body in extra_blocks(data) if sig == PROPERTY_STORE_BLOCK
           for i in app_user_model_ids(body)]
    if not ids:
        fail(f"{sys.argv[1]} carries no AppUserModelID")
    print(ids[0])


if __name__ == "__main__":
    main()
