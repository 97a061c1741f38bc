"""PTZ requests of the ZV media port (main 101, the command code as sub, a 44-byte
block), decoded by the block's byte table and logged as one JSON line each
({"task": "ptz", ...}) to the fake's --log.

Block: u32 channel at 0, then by command family
  direction, lens, scan (1-8, 11-16, 21, 51, 121): u32 stop flag at 4, i32 speed at 8
  presets (91 set, 92 clear, 93 call): u32 preset number at 4, u32 3 at 8
  cruise run (51): u32 stop flag at 4, u32 1 at 8, u32 time at 12, u32 speed at 16
  cruise set (53): u32 1 at 4, u8 count, u8 5, u8 speed, u8 0 at 8, preset bytes from 12
  cruise call (54): u32 1 at 4, u32 0 at 8
  new PTZ commands (100-107): u32 action at 4, i32 speed at 8

A channel of 1000 + n is answered with result n (50: the user lacks the right).
"""

import struct

import media_tasks as mt

PTZ_MAIN = 101
BLOCK_SIZE = 44


def decode(code, block):
    channel, w4, w8, w12, w16 = struct.unpack_from('<IIiII', block, 0)
    e = {'channel': channel}
    if code in (91, 92, 93):
        e.update(family='preset', preset=w4, word=w8)
    elif code == 53:
        count, five, speed, zero = struct.unpack_from('<BBBB', block, 8)
        e.update(family='set cruise', word=w4, count=count, five=five, speed=speed, zero=zero,
                 presets=list(block[12:12 + min(count, 32)]))
    elif code == 54:
        e.update(family='call cruise', word=w4, word8=w8)
    elif 100 <= code <= 107:
        e.update(family='new', action=w4, speed=w8)
    else:
        # 51 is both the scan line and the cruise run: both readings are logged.
        e.update(family='normal', stop=w4, speed=w8, time=w12, speed16=w16)
    tail = 44 if code == 53 else 20
    e['zero_tail'] = not any(block[12 + 32:] if code == 53 else block[tail:])
    return e


def answer(conn, h, payload):
    block = bytes(payload[:BLOCK_SIZE])
    e = {'task': 'ptz', 'main': h['main'], 'code': h['sub'], 'size': len(payload)}
    if len(block) == BLOCK_SIZE:
        e.update(decode(h['sub'], block))
    mt.log(conn.cfg, e)
    channel = e.get('channel', 0)
    conn.reply(h, ack=channel - 1000 if channel >= 1000 else 0)
