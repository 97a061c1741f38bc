#!/usr/bin/env python3
"""Writes a .vbi firmware bundle: 21-byte magic, version 00 00 01, MD5 of the
plain zip, then the zip XORed block by block with that digest.

usage: make_bundle.py OUT ENTRIES_JSON [--bad-magic] [--bad-version]
                      [--flip N] [--header-only] [--deflate]
ENTRIES_JSON is a list of [name, text] pairs, written in that order; a text may also be
{"repeat": TEXT, "times": N}, TEXT N times over (a large entry from a short argument)."""
import hashlib
import io
import json
import sys
import zipfile

MAGIC = b"Velmoran Binary Image"
VERSION = bytes([0, 0, 1])


def main(argv):
    out, entries = argv[1], json.loads(argv[2])
    flags = argv[3:]
    buf = io.BytesIO()
    method = zipfile.ZIP_DEFLATED if "--deflate" in flags else zipfile.ZIP_STORED
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, text in entries:
            if isinstance(text, dict):
                text = text["repeat"] * text["times"]
            z.writestr(zipfile.ZipInfo(name), text.encode("latin-1"), compress_type=method)
    plain = buf.getvalue()
    digest = hashlib.md5(plain).digest()
    scrambled = bytearray(b ^ digest[k % 16] for k, b in enumerate(plain))
    magic = bytearray(MAGIC)
    version = bytearray(VERSION)
    if "--bad-magic" in flags:
        magic[20] ^= 1
    if "--bad-version" in flags:
        version[2] = 2
    if "--flip" in flags:
        scrambled[int(flags[flags.index("--flip") + 1])] ^= 0x40
    body = b"" if "--header-only" in flags else bytes(scrambled)
    with open(out, "wb") as f:
        f.write(bytes(magic) + bytes(version) + digest + body)


if __name__ == "__main__":
    main(sys.argv)
