#!/usr/bin/env python3
"""Checks a media-port login probe given as hex on argv[2] for OEM type argv[1].

The probe is one 368-byte message: flags bits 0-1 = 2 (scrambled), header bytes
2-15 and the 352 payload bytes each scrambled on their own. Once decoded it is a
credential-less login block: login main for the OEM type, sub 0, size 352, seq 0,
user and password zero, login value 0, login flags 5 (7 for OEM type 2), then the
login extension (u32 272, "TEDD", u32 7, zeros). Prints "ok" or the first mismatch.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zvproto import scramble_decode  # noqa: E402

MAINS = {1: 617, 3: 619, 4: 622, 6: 624, 7: 627, 8: 629, 11: 637, 12: 638}


def check(oem, raw):
    if len(raw) != 368:
        return "length %d" % len(raw)
    if raw[0] & 3 != 2:
        return "flags %d" % raw[0]
    head = raw[:2] + scramble_decode(raw[2:16])
    body = scramble_decode(raw[16:])
    flags, _, ack, main, sub, size, seq = struct.unpack("<BBHHHII", head)
    want = {"ack": (ack, 0), "main": (main, MAINS.get(oem, 31)), "sub": (sub, 0), "size": (size, 352),
            "seq": (seq, 0), "extra words": (flags >> 2, 0)}
    for name, (got, exp) in want.items():
        if got != exp:
            return "%s %d, expected %d" % (name, got, exp)
    if any(body[0:72]):
        return "user or password not zero"
    value, login_flags = struct.unpack_from("<II", body, 72)
    if value != 0:
        return "login value %d" % value
    if login_flags != (7 if oem == 2 else 5):
        return "login flags %#x" % login_flags
    ext = body[80:]
    if struct.unpack_from("<I", ext, 0)[0] != 272 or ext[4:8] != b"TEDD" or struct.unpack_from("<I", ext, 8)[0] != 7:
        return "login extension head %s" % ext[:12].hex()
    if any(ext[12:]):
        return "login extension not zero-filled"
    return "ok"


if __name__ == "__main__":
    print(check(int(sys.argv[1]), bytes.fromhex(sys.argv[2])))
