#!/usr/bin/env python3
"""Checks talk frames against the voice frame layout and writes their voice data.

usage: talk_frames.py FRAMES FORMAT PAYLOAD_OUT
Each frame: a 40-byte header (tag "ZVFm", kind 'A' at 4, codec at 5, payload length at
12, sample rate at 32, channels at 36, bits at 37, block size at 38), then equal blocks,
each a 4-byte voice header (0, 1, data length in 16-bit words) and its data.
Prints "blocks N size B" of the first frame.
"""
import struct
import sys

frames = open(sys.argv[1], "rb").read()
fmt = int(sys.argv[2])
out = bytearray()
pos = 0
first = None
number = None
while pos < len(frames):
    head = frames[pos:pos + 40]
    assert head[0:4] == b"ZVFm", head[0:4]
    assert head[4:5] == b"A", head[4]
    assert head[5] == fmt, head[5]
    (num, length) = struct.unpack_from("<II", head, 8)
    (rate,) = struct.unpack_from("<I", head, 32)
    channels, bits = head[36], head[37]
    (block,) = struct.unpack_from("<H", head, 38)
    assert (rate, channels, bits) == (8000, 1, 16), (rate, channels, bits)
    if number is not None:
        assert num == number + 1, (num, number)
    number = num
    payload = frames[pos + 40:pos + 40 + length]
    assert len(payload) == length and length % block == 0, (length, block)
    assert length <= 1400
    for at in range(0, length, block):
        zero, kind, words = struct.unpack_from("<BBH", payload, at)
        assert (zero, kind) == (0, 1), (zero, kind)
        assert words * 2 + 4 == block, (words, block)
        out += payload[at + 4:at + block]
    if first is None:
        first = (length // block, block)
    pos += 40 + length
open(sys.argv[3], "wb").write(out)
print("blocks %d size %d" % first)
