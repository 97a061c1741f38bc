"""The fake device's answers to the media-port request tables: parameter pages,
temporary parameters, record and picture searches, remote tests, JSON pages and
parameter writes. Every layout is written from the device protocol's byte tables
(little-endian throughout).

Switches inside the requests (so one device serves a whole table of cases):
  record and picture searches (111, 112): the first u32 of the query payload
    0xEE01 empty list, 0xEE02 stride 0, 0xEE03 ack 50, 0xEE04 never answered,
    0xEE05 items shorter than their fixed size, 0xEE06 garbage (impossible size);
    a day query of record type 0xEE10 (u32 at 20) gets record files two seconds long
  parameter pages (211 and default mains): sub 9001 never answered, 9002 ack 50,
    9003 a total length that does not match, 9004 total length 0
  temporary parameters (1600), sub 0: request bytes b'out' (u32 b, one block),
    b'list' (three blocks at offset 0), b'zero' (b = 0); other subs: the bytes
    b'temp-param-<sub>'; b'stall' never answered
  JSON (1500, 1501, 429): request text with "stall" never answered, "refuse" ack 50
  remote tests: 309/374 with request bytes starting b'stop' end the reports
  thumbnail delete (426): each item back with its outcome; even record types refused
"""
import asyncio
import json
import os
import struct

import zvproto as z

CTRL_EMPTY, CTRL_STRIDE0, CTRL_ACK50, CTRL_STALL, CTRL_SHORT, CTRL_GARBAGE = range(0xEE01, 0xEE07)
ITEMS = 3
BRIEF_TYPE = 0xEE10
THUMB_DELETE, DELETE_ITEM = 426, 120


def dt(year, month, day, hour, minute, second):
    return struct.pack('<HBBBBBB', year, month, day, hour, minute, second, 0)


def record_item(size, i, tag, brief=False):
    """ZVNetRecordItem (28) or ZVNetRecordItemV1 (48): u32 size, begin, end, u32 record
    type, u32 byte size [, i32 record id, i32 disk event id, 2 reserved, dst byte, 9]."""
    end = dt(2026, 12, i + 1, 1, 2, 5) if brief else dt(2026, 12, i + 1, 4, 5, 6)
    b = struct.pack('<I', size) + dt(2026, 12, i + 1, 1, 2, 3) + end
    b += struct.pack('<II', i + 1, (tag + i) & 0xFFFFFFFF)
    if size == 48:
        b += struct.pack('<ii', 100 + i, 200 + i) + bytes(2) + bytes([i % 2]) + bytes(9)
    return b


def month_item(i):
    """ZVNetMonthRecordItem: u32 12, u16 year, month, day, 3 reserved, record type."""
    return struct.pack('<IHBB', 12, 2026, 12, i + 1) + bytes(3) + bytes([i + 1])


def fixed_list(fixed, tag, short=False, brief=False):
    out = b''
    for i in range(ITEMS):
        item = month_item(i) if fixed == 12 else record_item(fixed, i, tag, brief)
        if short:
            item = item[:fixed - 8]
        out += struct.pack('<I', len(item)) + item[4:]
    return out


def item_size_of(main, sub):
    if sub == 102:
        return 12
    if sub in (101, 104, 106):
        return 48 if main == 112 else 28
    return 0


def param_reply(sub, ctrl):
    """u32 c (length after it), the parameter block (own u32 length first), then
    u32 list length and items of u32 stride followed by an element that starts
    with its own u32 size."""
    block = struct.pack('<IIII', 16, sub, 0xA1A2A3A4, 0x55)
    items = b''
    for i in range(2):
        element = struct.pack('<II', 8, (i + 1) * 0x11)
        items += struct.pack('<I', 12) + element + bytes(4)
    body = block + struct.pack('<I', len(items)) + items
    c = len(body)
    if ctrl == 9003:
        c += 7
    elif ctrl == 9004:
        c = 0
    return struct.pack('<I', c) + body


def list_payload_ok(p):
    """The list payload: u32 total, sized block, then (optional) u32 item-area length
    and items of u32 size and their bytes, all of one size."""
    if len(p) < 8 or struct.unpack_from('<I', p, 0)[0] != len(p) - 4:
        return False
    n = struct.unpack_from('<I', p, 4)[0]
    pos = 8 + n
    if pos > len(p) or (n >= 4 and struct.unpack_from('<I', p, 8)[0] != n):
        return False
    if pos == len(p):
        return True
    area = struct.unpack_from('<I', p, pos)[0]
    pos += 4
    if area != len(p) - pos:
        return False
    sizes = set()
    while pos < len(p):
        size = struct.unpack_from('<I', p, pos)[0]
        sizes.add(size)
        pos += 4 + size
    return pos == len(p) and len(sizes) == 1


def area_reply(block):
    """Remote test 723: u32, a sized block, u32 area length, items of u32 stride and
    an element that starts with its own u32 size."""
    head = struct.pack('<I', 0) + struct.pack('<I', 8) + b'blk!'
    if b'none' in block:
        return head
    e1 = struct.pack('<I', 8) + b'ab12'
    e2 = struct.pack('<I', 6) + b'cd'
    area = struct.pack('<I', 12) + e1 + bytes(4) + struct.pack('<I', 6) + e2
    length = len(area) + (100 if b'bad' in block else 0)
    return head + struct.pack('<I', length) + area


async def reports(conn, h, count, make, delay=0.05):
    for i in range(count):
        if h['main'] in conn.stopped:
            return
        conn.reply(h, make(i))
        await conn.w.drain()
        await asyncio.sleep(delay)


async def answer(conn, h, payload):
    """Answers one request after login; False when the main code is not in the tables."""
    main, sub = h['main'], h['sub']
    if not hasattr(conn, 'stopped'):
        conn.stopped = set()
    if main in (111, 112):
        ctrl = struct.unpack_from('<I', payload, 0)[0] if len(payload) >= 4 else 0
        if ctrl == CTRL_STALL:
            return True
        if ctrl == CTRL_ACK50:
            conn.reply(h, ack=50)
        elif ctrl == CTRL_GARBAGE:
            conn.w.write(z.pack_head(0, 0, main, sub, 0x7FFFFFFF, h['seq']) + os.urandom(48))
        elif sub == 105:
            conn.reply(h, b'deleted')
        elif ctrl == CTRL_EMPTY:
            conn.reply(h)
        elif ctrl == CTRL_STRIDE0:
            conn.reply(h, bytes(8))
        else:
            fixed = item_size_of(main, sub)
            if not fixed:
                return False
            brief = fixed != 12 and len(payload) >= 24 and struct.unpack_from('<I', payload, 20)[0] == BRIEF_TYPE
            conn.reply(h, fixed_list(fixed, ctrl, short=ctrl == CTRL_SHORT, brief=brief))
        return True
    if main == 211 and sub == 723:
        block = payload[8:]
        if b'empty' in block:
            conn.reply(h)
        else:
            conn.reply(h, area_reply(block))
        return True
    if main in (211, 521) and sub != 723:
        if sub == 9001:
            return True
        if sub == 9002:
            conn.reply(h, ack=50)
        else:
            conn.reply(h, param_reply(sub, sub))
        return True
    if main == 1600:
        if payload == b'stall':
            return True
        if sub:
            conn.reply(h, b'temp-param-%d' % sub)
        elif payload == b'out':
            conn.reply(h, struct.pack('<I', 16) + struct.pack('<IIII', 16, 0x1600, 1, 2))
        elif payload == b'list':
            conn.reply(h, b''.join(struct.pack('<III', 12, i, 0xB0 + i) for i in range(3)))
        elif payload == b'zero':
            conn.reply(h, bytes(16))
        else:
            conn.reply(h, ack=3)
        return True
    if main in (216, 1502):
        if sub == 9001:
            return True
        if sub == 9002:
            conn.reply(h, ack=50)
        else:
            conn.reply(h, ack=0 if list_payload_ok(payload) else 3)
        return True
    if main == 1503:
        conn.reply(h, ack=0 if payload == b'raw-bytes' else 3)
        return True
    if main in (1500, 1501, 429):
        if b'stall' in payload:
            return True
        ack = 50 if b'refuse' in payload else 0
        if main == 1500:
            conn.reply(h, b'{"echo":' + payload + b'}', ack=ack)
        elif main == 1501:
            conn.reply(h, ack=ack)
        else:
            count = 1 if b'once' in payload else 3

            def make(i):
                return json.dumps({"n": i}).encode()
            conn.tasks.append(asyncio.ensure_future(reports_acked(conn, h, count, make, ack)))
        return True
    if main == 303:
        conn.reply(h, b'test-303:' + payload)
        return True
    if main in (309, 374):
        if payload.startswith(b'stop'):
            conn.stopped.add(main)
            return True
        conn.stopped.discard(main)
        conn.tasks.append(asyncio.ensure_future(reports(conn, h, 3, lambda i: b'report-%d' % i)))
        return True
    if main == 367:
        conn.reply(h, b'ignored', ack=7)
        return True
    if main == THUMB_DELETE:
        conn.reply(h, thumbnail_delete_reply(payload))
        return True
    return False


def thumbnail_delete_reply(payload):
    """Thumbnail delete (426): the request's 120-byte items (u32 120, the file's 48-byte
    item at 72) come back with the i32 outcome at 4: 0 deleted, 1 refused; a file of an
    even record type (u32 at 72 + 20) is refused."""
    out = b''
    for i in range(0, len(payload) - DELETE_ITEM + 1, DELETE_ITEM):
        it = bytearray(payload[i:i + DELETE_ITEM])
        record_type = struct.unpack_from('<I', it, 72 + 20)[0]
        struct.pack_into('<i', it, 4, 1 if record_type % 2 == 0 else 0)
        out += bytes(it)
    return out


async def reports_acked(conn, h, count, make, ack):
    for i in range(count):
        conn.reply(h, make(i), ack=ack)
        await conn.w.drain()
        await asyncio.sleep(0.05)
