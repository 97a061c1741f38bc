"""The identifiers ("index") a client gives the record files of the fake ZV device's day
answer: MurmurHash3_x86_32, seed the little-endian word of b'ZVFm', over the key block
item (28 or 48 bytes) + the login's address (64 bytes, zero-padded) + i32 channel + i32 port.
Checks the hash against the published vectors first.

  record_ids.py ADDRESS PORT CHANNEL FORM [brief|http]  -> one identifier a line

http: the two recordings of the HTTP-API device's day answer (recsearch_http_device.py),
packed as 48-byte items from their JSON fields.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'zvnet', 'tests', 'fake'))
import requests_table  # noqa: E402  (the day answer as the fake device packs it)

M = 0xFFFFFFFF


def rotl(x, r):
    return ((x << r) | (x >> (32 - r))) & M


def murmur3_x86_32(data, seed):
    c1, c2 = 0xcc9e2d51, 0x1b873593
    h = seed
    n = len(data) // 4
    for i in range(n):
        k = struct.unpack_from('<I', data, 4 * i)[0]
        k = rotl((k * c1) & M, 15) * c2 & M
        h = (rotl(h ^ k, 13) * 5 + 0xe6546b64) & M
    tail = data[4 * n:]
    k = 0
    for i, b in enumerate(tail):
        k |= b << (8 * i)
    if tail:
        h ^= rotl((k * c1) & M, 15) * c2 & M
    h ^= len(data)
    h ^= h >> 16
    h = (h * 0x85ebca6b) & M
    h ^= h >> 13
    h = (h * 0xc2b2ae35) & M
    return h ^ (h >> 16)


VECTORS = [(b'', 0, 0), (b'', 1, 0x514E28B7), (b'\0\0\0\0', 0, 0x2362F9DE),
           (b'aaaa', 0x9747b28c, 0x5A97808A), (b'Hello, world!', 0x9747b28c, 0x24884CBA)]


def http_items():
    """recsearch_http_device.py's day answer, record_type 0: (begin, end, type, size, record id,
    disk event id, dst flag) as the 48-byte item holds them."""
    dt = requests_table.dt
    rows = [(dt(2026, 12, 5, 1, 2, 3), dt(2026, 12, 5, 1, 12, 13), 2, 1234, 77, 88, 1),
            (dt(2026, 12, 5, 10, 20, 30), dt(2026, 12, 6, 0, 0, 1), 4, 99, 78, 89, 0)]
    for begin, end, kind, size, record, event, dst in rows:
        yield (struct.pack('<I', 48) + begin + end + struct.pack('<IIii', kind, size, record, event) + bytes(2) +
               bytes([dst]) + bytes(9))


def main():
    for data, seed, want in VECTORS:
        assert murmur3_x86_32(data, seed) == want, (data, seed)
    address, port, channel, form = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    seed = struct.unpack('<I', b'ZVFm')[0]
    tail = address.encode()[:63].ljust(64, b'\0') + struct.pack('<ii', channel, port)
    if sys.argv[5:] == ['http']:
        for item in http_items():
            print(murmur3_x86_32(item + tail, seed))
        return
    brief = sys.argv[5:] == ['brief']
    for i in range(requests_table.ITEMS):
        print(murmur3_x86_32(requests_table.record_item(form, i, channel, brief) + tail, seed))


if __name__ == '__main__':
    main()
