"""The ZV device's answers to the short task links, written from the protocol tables:
snapshot (306: a reply whose payload starts with the u32 picture size, then the
picture raw), playback and channel thumbnails (811, 812: media packs, type 5 item
headers, picture frames, type 3 at the end), picture fetch (277: frames, then type 3,
or type 2 for no data), timing (721: one reply), log (328), backup export (415),
import (414: announce, then the sealed data message), the smart alarm subscription
(71 with stream type 5: whole frames, 'I' frames carry a report) and the alarm
parameter channel (282, then 283 both ways and heartbeats 32).

What is answered is chosen by the request itself where it carries a value:
  306  channel: 0 the --jpeg picture, 1 the --png picture, 2 picture size 0,
       3 the picture cut short and the link closed, 4 no answer, 1000 + n result n
  811  per item byte 8: 0 JPEG, 1 PNG, 2 no picture, 3 picture type 0, 4 type 9
  812  per item byte 8: 0 JPEG, 1 PNG, 2 no picture
  277  u32 case at 4, u32 n at 8: 0 n frames then the end, 1 no data, 2 result n,
       3 n frames then silence
  721  u32 at 4: 0 the payload "TIMING:" + the request, 0xFFFFFFFF no answer, else
       that result
  328  log main type (i32 at 16 of the query): >= 1000 result type - 1000, 999 a
       reply of another sequence number, else the --log-records (device log records
       packed from their byte table) or, without them, three 16-byte records
Options: --refuse MAIN:RESULT[:LINKS] answers the first LINKS links of a main (all
when not given) with RESULT; --per-round N lets a thumbnail link answer N items (the first --per-round-links
links only, when given), --extra-pictures N sends N pictures beyond the items;
--backup-size, --import-result, --import-seq-off, --alarm-frames, --param-silent
(alarm parameter links that stay silent). --scenario drop with --times closes the
first alarm or thumbnail links after their answer (thumbnails: after --after items).
Every message of these links goes as one JSON line to --log.
"""

import asyncio
import hashlib
import json
import struct
import time

import media_tasks as mt
import zvproto as z

CAPTURE, PLAYBACK_THUMBS, CHANNEL_THUMBS = 306, 811, 812
PICTURE, TIMING = 277, 721
LOG, IMPORT, BACKUP = 328, 414, 415
ALARM, PARAM_OPEN, PARAM, HEARTBEAT = 71, 282, 283, 32
MAINS = {CAPTURE, PLAYBACK_THUMBS, CHANNEL_THUMBS, PICTURE, TIMING, LOG, IMPORT, BACKUP, PARAM_OPEN}
NAMES = {CAPTURE: 'capture', PLAYBACK_THUMBS: 'thumbnail', CHANNEL_THUMBS: 'channel_thumbnail',
         PICTURE: 'picture', TIMING: 'timing', LOG: 'log', IMPORT: 'import', BACKUP: 'backup',
         ALARM: 'alarm', PARAM_OPEN: 'alarm_param'}
LINKS = {}
FRAME_NO = [0]


def add_options(ap):
    ap.add_argument('--jpeg', default='', help='JPEG picture of snapshots, thumbnails and picture fetch')
    ap.add_argument('--png', default='', help='PNG picture')
    ap.add_argument('--refuse', action='append', default=[], help='MAIN:RESULT[:LINKS]')
    ap.add_argument('--per-round', type=int, default=0, help='thumbnail items a link answers (0: all)')
    ap.add_argument('--per-round-links', type=int, default=0, help='links --per-round holds for (0: all)')
    ap.add_argument('--extra-pictures', type=int, default=0, help='pictures a thumbnail link sends beyond its items')
    ap.add_argument('--backup-size', type=int, default=150000)
    ap.add_argument('--import-result', type=int, default=0)
    ap.add_argument('--import-seq-off', type=int, default=0)
    ap.add_argument('--alarm-frames', type=int, default=3)
    ap.add_argument('--param-silent', type=int, default=0)
    ap.add_argument('--log-records', default='', help='JSON: the records of log answers (see log_reply)')


def claims(h, payload):
    if h['main'] in MAINS:
        return True
    # The alarm subscription is a preview request of stream type 5.
    return h['main'] == ALARM and len(payload) >= 12 and struct.unpack_from('<I', payload, 4)[0] == 5


def entry(conn, h, payload, link, **more):
    e = {'link': link, 'task': NAMES[h['main']], 'main': h['main'], 'sub': h['sub'], 'flags': h['flags'],
         'size': h['size'], 'seq': h['seq'], 'mode': conn.mode}
    if len(payload) <= 4096:
        e['payload'] = bytes(payload).hex()
    else:
        e['sha1'] = hashlib.sha1(bytes(payload)).hexdigest()
    e.update(more)
    mt.log(conn.cfg, e)


def refusal(cfg, main, link):
    for r in cfg.refuse:
        parts = [int(x) for x in r.split(':')]
        if parts[0] == main and (len(parts) < 3 or link <= parts[2]):
            return parts[1]
    return None


def picture(cfg, png):
    path = cfg.png if png else cfg.jpeg
    if path:
        return open(path, 'rb').read()
    return (b'\x89PNG\r\n\x1a\n' if png else b'\xff\xd8\xff\xe0') + bytes(range(256)) * 4


def frame_head(kind, number, length, time_us, codec=5, info=b''):
    h = bytearray(40)
    h[0:4] = b'ZVFm'
    h[4] = ord(kind)
    h[5] = codec
    struct.pack_into('<IIQQ', h, 8, number, length, time_us, time_us)
    h[32:32 + len(info)] = info
    return bytes(h)


def next_number():
    FRAME_NO[0] += 1
    return FRAME_NO[0]


def packed(kind, body):
    return struct.pack('<BBHIHH', 0, kind, 1, 0, 0, len(body)) + body


def picture_packs(pic, codec=5, time_us=0):
    n = next_number()
    frm = frame_head('I', n, len(pic), time_us or int(time.time() * 1e6), codec) + pic
    return b''.join(z.packs(frm, n))


async def finish(conn):
    await conn.w.drain()
    await mt.until_closed(conn)


# --- snapshot

async def capture(conn, h, payload, link):
    cfg = conn.cfg
    size, handle, channel, value = struct.unpack_from('<IIII', payload, 0)
    entry(conn, h, payload, link, channel=channel, handle=handle)
    ack = refusal(cfg, CAPTURE, link)
    if ack is None and channel >= 1000:
        ack = channel - 1000
    if ack is not None:
        conn.reply(h, struct.pack('<I', 0) + bytes(16), ack=ack)
        return await finish(conn)
    if channel == 4:
        return await finish(conn)
    pic = b'' if channel == 2 else picture(cfg, channel == 1)
    conn.reply(h, struct.pack('<I', len(pic)) + b'\xab' * 16)
    if channel == 3:
        conn.w.write(pic[:len(pic) // 2])
        await conn.w.drain()
        conn.w.close()
        return
    conn.w.write(pic)
    await finish(conn)


# --- thumbnails

def playback_header(item, pic_size, pic_type):
    hdr = bytearray(112)
    struct.pack_into('<IIB', hdr, 0, 112, pic_size, pic_type)
    hdr[12:16] = item[4:8]  # the item's own number, to tell the reports apart
    hdr[64:112] = item[:48]  # the record file the picture belongs to
    return bytes(hdr)


def channel_header(item, has_picture, png):
    hdr = bytearray(40)
    struct.pack_into('<I', hdr, 0, 40)
    hdr[4:8] = item[4:8]
    struct.pack_into('<I', hdr, 12, 1 if has_picture else 0)
    hdr[17] = 2 if png else 1
    return bytes(hdr)


async def thumbnails(conn, h, payload, link):
    cfg = conn.cfg
    channel = h['main'] == CHANNEL_THUMBS
    slot = 56 if channel else 48
    items = [bytes(payload[i:i + slot]) for i in range(0, len(payload) - slot + 1, slot)]
    entry(conn, h, payload, link, count=len(items),
          ids=[struct.unpack_from('<I', it, 4)[0] for it in items])
    ack = refusal(cfg, h['main'], link)
    if ack is not None:
        conn.reply(h, ack=ack)
        return await finish(conn)
    conn.reply(h)
    await conn.w.drain()
    limited = cfg.per_round and (not cfg.per_round_links or link <= cfg.per_round_links)
    answer = items[:cfg.per_round] if limited else items
    for i, item in enumerate(answer):
        if cfg.scenario == 'drop' and link <= cfg.times and i == cfg.after:
            mt.log(cfg, {'link': link, 'task': NAMES[h['main']], 'dropped': i})
            conn.w.close()
            return
        case = item[8]
        if channel:
            png = case == 1
            conn.w.write(packed(5, channel_header(item, case != 2, png)))
            if case != 2:
                conn.w.write(picture_packs(picture(cfg, png)))
        else:
            pic_type = {0: 1, 1: 2, 3: 0, 4: 9}.get(case, 0)
            pic = b'' if case == 2 else picture(cfg, case == 1)
            conn.w.write(packed(5, playback_header(item, len(pic), pic_type)))
            if pic:
                conn.w.write(picture_packs(pic))
        await conn.w.drain()
    for _ in range(cfg.extra_pictures):
        conn.w.write(picture_packs(picture(cfg, False)))
    conn.w.write(packed(3, b''))
    mt.log(cfg, {'link': link, 'task': NAMES[h['main']], 'answered': len(answer)})
    await finish(conn)


# --- picture fetch and timing

async def picture_fetch(conn, h, payload, link):
    cfg = conn.cfg
    case, n = struct.unpack_from('<II', payload, 4) if len(payload) >= 12 else (0, 0)
    login = struct.unpack_from('<I', payload, 32)[0] if len(payload) >= 36 else None
    entry(conn, h, payload, link, case=case, login=login)
    ack = refusal(cfg, PICTURE, link)
    if ack is None and case == 2:
        ack = n
    if ack is not None:
        conn.reply(h, ack=ack)
        return await finish(conn)
    conn.reply(h)
    if case == 1:
        conn.w.write(packed(2, b''))
        return await finish(conn)
    for i in range(n):
        pic = picture(cfg, i % 2 == 1)
        conn.w.write(picture_packs(pic, codec=5 if i % 2 == 0 else 4, time_us=1700000000000000 + i * 1000))
        await conn.w.drain()
    if case == 0:
        conn.w.write(packed(3, b''))
    await finish(conn)


async def timing(conn, h, payload, link):
    case = struct.unpack_from('<I', payload, 4)[0] if len(payload) >= 8 else 0
    entry(conn, h, payload, link)
    if case == 0xFFFFFFFF:
        return await finish(conn)
    ack = refusal(conn.cfg, TIMING, link)
    if ack is None and case:
        ack = case
    if ack is not None:
        conn.reply(h, ack=ack)
    else:
        conn.reply(h, b'TIMING:' + bytes(payload))
    await finish(conn)


# --- log, backup and import

async def log_query(conn, h, payload, link):
    handle = struct.unpack_from('<I', payload, 0)[0]
    query = bytes(payload[8:32])
    main_type = struct.unpack_from('<i', query, 16)[0]
    entry(conn, h, payload, link, handle=handle, main_type=main_type)
    ack = refusal(conn.cfg, LOG, link)
    if ack is None and main_type >= 1000:
        ack = main_type - 1000
    if ack is not None:
        conn.reply(h, ack=ack)
    elif main_type == 999:
        conn.reply(dict(h, seq=h['seq'] + 1), struct.pack('<II', 0, 16))
    elif getattr(conn.cfg, 'log_records', ''):
        conn.reply(h, log_reply(json.loads(conn.cfg.log_records)))
    else:
        records = b''.join(struct.pack('<I', i) + query[:12] for i in range(3))
        conn.reply(h, struct.pack('<II', 3, 16) + records)
    await finish(conn)


def log_record(size, i, r):
    """A device log record: second 1, minute 2, hour 3, day 4, month 5, u16 year 6, main
    type 9, u16 sub type 12, detail 16 (48 bytes; for main type 2 a u32 channel first).
    The bytes the table does not name hold a pattern."""
    b = bytearray((i * 13 + k * 7 + 5) & 0xFF for k in range(max(size, 64)))
    year, month, day, hour, minute, second = r.get('time', [2026, 1, 1, 0, 0, 0])
    b[1:6] = bytes([second, minute, hour, day, month])
    struct.pack_into('<H', b, 6, year)
    b[9] = r.get('main', 0)
    struct.pack_into('<H', b, 12, r.get('sub', 0))
    detail = bytearray(48)
    at = 0
    if 'channel' in r:
        struct.pack_into('<I', detail, 0, r['channel'])
        at = 4
    raw = r.get('detail', '').encode()[:48 - at]
    detail[at:at + len(raw)] = raw
    b[16:64] = detail
    return bytes(b[:size])


def log_reply(v):
    """--log-records: u32 count (or the announced "count"), u32 record size ("size",
    default 64), then the records."""
    size = v.get('size', 64)
    records = b''.join(log_record(size, i, r) for i, r in enumerate(v.get('records', [])))
    count = v.get('count', len(v.get('records', [])))
    return struct.pack('<II', count, size) + records


def backup_bytes(n):
    out = b''
    block = b'backup'
    while len(out) < n:
        block = hashlib.sha256(block).digest()
        out += block
    return out[:n]


async def backup(conn, h, payload, link):
    entry(conn, h, payload, link, handle=struct.unpack_from('<I', payload, 0)[0])
    ack = refusal(conn.cfg, BACKUP, link)
    if ack is not None:
        conn.reply(h, ack=ack)
    else:
        conn.reply(h, backup_bytes(conn.cfg.backup_size))
    await finish(conn)


async def import_param(conn, h, payload, link):
    cfg = conn.cfg
    entry(conn, h, payload, link, handle=struct.unpack_from('<I', payload, 0)[0])
    ack = refusal(cfg, IMPORT, link)
    if ack is not None:
        conn.reply(h, ack=ack)
        return await finish(conn)
    conn.reply(h)
    await conn.w.drain()
    m, body = await conn.read_msg()
    body = bytes(body)
    total, n = struct.unpack_from('<II', body, 0) if len(body) >= 8 else (0, 0)
    mt.log(cfg, {'link': link, 'task': 'import', 'data': True, 'main': m['main'], 'sub': m['sub'],
                 'seq': m['seq'], 'size': m['size'], 'total': total, 'n': n, 'head': body[:40].hex(),
                 'sha1': hashlib.sha1(body[40:]).hexdigest()})
    conn.reply(dict(m, main=IMPORT, sub=0, seq=m['seq'] + cfg.import_seq_off), ack=cfg.import_result)
    await finish(conn)


# --- smart alarms

def alarm_frames(link, count):
    out = []
    for i in range(count):
        report = json.dumps({'alarm': i, 'link': link}).encode()
        info = b'INFO' + struct.pack('<HBB', i, link, 0xA5)
        n = next_number()
        out.append((n, frame_head('I', n, len(report), int(time.time() * 1e6), 0, info) + report))
        if i == 0:
            # A 'P' frame between the reports carries no report.
            n = next_number()
            out.append((n, frame_head('P', n, 8, int(time.time() * 1e6), 0, b'PFRAME00') + b'p' * 8))
    return out


ALARM_LINKS = set()  # open smart-alarm subscriptions


async def push_smart(reports):
    """Sends (type, version, bytes) reports as 'I' frames on every open subscription;
    the frame head's bytes 32 and 33 carry the report type and version."""
    links = list(ALARM_LINKS)
    for conn in links:
        for kind, version, data in reports:
            n = next_number()
            info = bytes([kind, version]) + bytes(6)
            conn.w.write(mt.frame_bytes(conn, frame_head('I', n, len(data), int(time.time() * 1e6), 0, info) + data, n))
        await conn.w.drain()
    return len(links)


async def alarm(conn, h, payload, link):
    cfg = conn.cfg
    entry(conn, h, payload, link, handle=struct.unpack_from('<I', payload, 8)[0])
    ack = refusal(cfg, ALARM, link)
    if ack is not None:
        conn.reply(h, ack=ack)
        return await finish(conn)
    conn.reply(h)
    await conn.w.drain()
    for n, frm in alarm_frames(link, cfg.alarm_frames):
        conn.w.write(mt.frame_bytes(conn, frm, n))
        await conn.w.drain()
    mt.log(cfg, {'link': link, 'task': 'alarm', 'sent': cfg.alarm_frames})
    if cfg.scenario == 'drop' and link <= cfg.times:
        mt.log(cfg, {'link': link, 'task': 'alarm', 'dropped': True})
        conn.w.close()
        return
    ALARM_LINKS.add(conn)
    try:
        await mt.until_closed(conn)
    finally:
        ALARM_LINKS.discard(conn)


# --- the alarm parameter channel

async def alarm_param(conn, h, payload, link):
    cfg = conn.cfg
    entry(conn, h, payload, link)
    ack = refusal(cfg, PARAM_OPEN, link)
    if ack is not None:
        conn.reply(h, ack=ack)
        return await finish(conn)
    conn.reply(h)
    silent = link <= cfg.param_silent
    if not silent:
        conn.reply({'main': PARAM, 'sub': 0, 'seq': 0}, json.dumps({'hello': link}).encode())
    await conn.w.drain()
    try:
        while True:
            m, body = await conn.read_msg()
            body = bytes(body)
            mt.log(cfg, {'link': link, 'task': 'alarm_param', 'main': m['main'], 'sub': m['sub'],
                         'flags': m['flags'], 'size': m['size'], 'seq': m['seq'],
                         'sha1': hashlib.sha1(body).hexdigest(),
                         'text': body.decode('latin-1') if len(body) <= 256 else ''})
            if silent:
                continue
            if m['main'] == PARAM:
                echo = json.dumps({'echo': hashlib.sha1(body).hexdigest(), 'size': len(body)}).encode()
                conn.reply({'main': PARAM, 'sub': 0, 'seq': m['seq']}, echo)
            elif m['main'] == HEARTBEAT:
                conn.reply(m)
            await conn.w.drain()
    except (asyncio.IncompleteReadError, ConnectionError, z.OpenError):
        pass
    mt.log(cfg, {'link': link, 'task': 'alarm_param', 'closed': True})


HANDLERS = {CAPTURE: capture, PLAYBACK_THUMBS: thumbnails, CHANNEL_THUMBS: thumbnails, PICTURE: picture_fetch,
            TIMING: timing, LOG: log_query, BACKUP: backup, IMPORT: import_param, ALARM: alarm,
            PARAM_OPEN: alarm_param}


async def serve(conn, h, payload):
    """Runs one short task link from its request to its end."""
    main = h['main']
    LINKS[main] = LINKS.get(main, 0) + 1
    await HANDLERS[main](conn, h, bytes(payload), LINKS[main])
