#!/usr/bin/python3
"""Writes a ZV device firmware image for the upgrade tests, from the image layout:

  bytes 0-275    the header: "ZVFW" at 0, u32 checksum at 4, u32 section count n at 12
  from 276       n section entries of 92 bytes: a name at 0, u32 offset of the section's
                 data in the image at 8, u32 its length at 12, u32 its bit in the
                 device's section mask at 16
  then           the sections' data, one after another

The checksum is CRC-32 (reflected polynomial 0xEDB88320) started at 0 and not inverted
at the end, over the whole image but bytes 4 to 7.

  firmware_image.py OUT --sections LEN:BIT,LEN:BIT,... [--crc zero|usual|none]
                    [--cut N] [--bad-section K] [--count N]
--crc usual   the checksum of the common CRC-32 (start and final value all ones)
--cut N       the file ends after N bytes (after the checksum was taken)
--bad-section K   entry K says its data reaches past the end
--count N     the header names N sections whatever the table holds
Prints the SHA-1 of each section's data, one per line.
"""
import argparse
import hashlib
import struct
import zlib


def crc_zero(data):
    # zlib inverts at the start and at the end; undo both.
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--sections', default='5000:0')
    ap.add_argument('--crc', default='zero', choices=('zero', 'usual', 'none'))
    ap.add_argument('--cut', type=int, default=-1)
    ap.add_argument('--bad-section', type=int, default=-1)
    ap.add_argument('--count', type=int, default=-1)
    a = ap.parse_args()
    specs = [tuple(int(x) for x in s.split(':')) for s in a.sections.split(',') if s]
    n = len(specs)
    data_at = 276 + 92 * n
    entries = b''
    blobs = []
    at = data_at
    for i, (length, bit) in enumerate(specs):
        blob = bytes((i * 37 + k * 11 + (k >> 8)) & 0xFF for k in range(length))
        offset = at
        if i == a.bad_section:
            offset = 0xFFFFFF00
        entry = bytearray(92)
        entry[0:8] = ('sect%03d' % i).encode().ljust(8, b'\0')
        struct.pack_into('<III', entry, 8, offset, length, bit)
        entries += bytes(entry)
        blobs.append(blob)
        at += length
    head = bytearray(276)
    head[0:4] = b'ZVFW'
    struct.pack_into('<I', head, 12, n if a.count < 0 else a.count)
    head[16:32] = b'device-model-x1\0'
    image = bytearray(bytes(head) + entries + b''.join(blobs))
    if a.crc == 'zero':
        crc = crc_zero(bytes(image[0:4]) + bytes(image[8:]))
    elif a.crc == 'usual':
        crc = zlib.crc32(bytes(image[0:4]) + bytes(image[8:]))
    else:
        crc = 0
    struct.pack_into('<I', image, 4, crc)
    if a.cut >= 0:
        image = image[:a.cut]
    with open(a.out, 'wb') as f:
        f.write(image)
    for blob in blobs:
        print(hashlib.sha1(blob).hexdigest())


if __name__ == '__main__':
    main()
