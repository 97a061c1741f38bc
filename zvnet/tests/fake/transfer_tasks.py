"""The transfer tasks of the ZV media port as the device answers them, written from the
protocol tables: record download (main 131) and firmware upgrade (mains 5139 and 729
for device images, 5140 for camera firmware through a recorder, 730 for a raw
transfer). Each task link is its own TCP connection (sealed sessions first run SRP-6a
on it, as media_tasks.py describes).

Download: the request is u32 24, u32 login handle, u32 channel, byte stream type, byte
1 for 48-byte items, 6 reserved bytes, u32 option, then the items (u32 size 28 or 48,
begin and end date-times, u32 record type, u32 size, ...). The recording is the same
on every link: frames on a 40 ms grid of absolute time (25 a second), frame number =
time / 40 ms, video from an ffmpeg H.264 clip (--clip; the unit at grid index mod the
clip's length, 'I' where it holds an IDR slice) followed, with --audio, by one G.711
A-law frame of the same time. A download by file sends each item's frames from its
begin up to its end, then the end mark (pack kind 3, or inner main 3 when sealed); a
download by time (header byte 1 = 1) sends frames up to --dl-tail seconds past its end,
then the end mark. A channel of 1000 + code is refused with that code.
  --dl-drop N        the first --dl-times links are closed after N frames
  --dl-close         every link is closed right after its reply
  --dl-pad N         each video frame carries a filler unit of N bytes more
  --dl-fps F         frames are paced (0: as fast as the link takes them)
  --dl-max-seconds S a download by time sends at most S seconds of frames from its
                     begin (a day holds only that much recording), then the end mark
  --dl-refuse-day YYYY-MM-DD:RESULT  a download by time beginning on that day (UTC
                     fields) is answered with device result RESULT (repeatable)

Upgrade: the first request (sequence 0) is answered with --up-result; a device image
gets u32 section mask (--up-mask, default every section) and u32 bytes wanted. The data
arrives as plain sub-761 chunks; sub 763 ends it (images only) and sub 762 carries the
CRC (start 0, no final inversion) of all chunk bytes, answered with --up-check-ack and,
unless --up-check-empty, one byte 1. Then images get sub 764 reports (--up-flash
percents) and sub 765 (--up-end done), a sub 766 (bad) or a closed link (close); camera
upgrades get status records of 10 bytes (size, channel, state, percent) for each masked
camera, in progress then done (--up-records bad: a record size of 4); a raw transfer
reads the file's bytes and answers --up-raw-result. Every message is logged.
"""

import asyncio
import calendar
import hashlib
import struct
import zlib

import zvproto as z
import media_tasks as mt

DOWNLOAD_MAIN = 131
UPGRADE_MAINS = {5139, 729, 5140, 730}
MAINS = {DOWNLOAD_MAIN} | UPGRADE_MAINS

GRID_US = 40000
LINKS = {'download': 0, 'upgrade': 0}


def add_options(ap):
    ap.add_argument('--dl-drop', type=int, default=0)
    ap.add_argument('--dl-times', type=int, default=1)
    ap.add_argument('--dl-close', action='store_true')
    ap.add_argument('--dl-pad', type=int, default=0)
    ap.add_argument('--dl-fps', type=float, default=0)
    ap.add_argument('--dl-tail', type=float, default=8)
    ap.add_argument('--dl-max-seconds', type=float, default=0)
    ap.add_argument('--dl-refuse-day', action='append', default=[])
    ap.add_argument('--up-result', type=int, default=0)
    ap.add_argument('--up-mask', type=lambda s: int(s, 0), default=0xFFFFFFFF)
    ap.add_argument('--up-check-ack', type=int, default=0)
    ap.add_argument('--up-check-empty', action='store_true')
    ap.add_argument('--up-flash', default='20,60,100')
    ap.add_argument('--up-end', default='done', choices=('done', 'close', 'bad'))
    ap.add_argument('--up-records', default='good', choices=('good', 'bad'))
    ap.add_argument('--up-raw-result', type=int, default=0)


def utc_us(dt):
    year, month, day, hour, minute, second = struct.unpack_from('<HBBBBB', dt, 0)
    try:
        return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0)) * 1000000
    except (ValueError, OverflowError):
        return 0


# --- the recording

class Recording:
    def __init__(self, cfg):
        self.units = mt.Source.of(cfg, 0).units
        self.audio = open(cfg.audio, 'rb').read() if cfg.audio else b''
        self.pad = cfg.dl_pad

    def frames_at(self, t_us):
        """The frames of one grid point: video, then audio when there is any."""
        k = t_us // GRID_US
        kind, body = self.units[k % len(self.units)]
        if self.pad:
            # A filler unit (type 12): decoders skip it.
            body = body + b'\x00\x00\x00\x01\x0c' + b'\xff' * self.pad + b'\x80'
        out = [mt.video_head(kind, k & 0xFFFFFFFF, len(body), t_us) + body]
        if self.audio:
            n = len(self.audio) // 320
            chunk = self.audio[(k % n) * 320:(k % n + 1) * 320]
            out.append(mt.audio_frame(k & 0xFFFFFFFF, t_us, chunk))
        return out


def end_mark(conn):
    return mt.notice_bytes(conn, 3)


async def download(conn, h, payload):
    cfg = conn.cfg
    LINKS['download'] += 1
    link = LINKS['download']
    head_len, handle, channel = struct.unpack_from('<IIi', payload, 0)
    stream_type, v1 = payload[12], payload[13]
    option = struct.unpack_from('<I', payload, 20)[0]
    items = []
    at = head_len
    while at + 4 <= len(payload):
        size = struct.unpack_from('<I', payload, at)[0]
        if size < 28 or at + size > len(payload):
            break
        items.append(bytes(payload[at:at + size]))
        at += size
    by_time = h.get('reserved', 0) == 1
    mt.log(cfg, {'link': link, 'task': 'download', 'main': h['main'], 'sub': h['sub'], 'flags': h['flags'],
                 'reserved': h.get('reserved', 0), 'size': h['size'], 'seq': h['seq'], 'mode': conn.mode,
                 'head_len': head_len, 'handle': handle, 'channel': channel, 'stream': stream_type, 'v1': v1,
                 'option': option, 'items': [i.hex() for i in items]})
    if await mt.refuse_stale(conn, h, 'download', link, handle):
        return
    refused = channel - 1000 if channel >= 1000 else 0
    if by_time and items:
        year, month, day = struct.unpack_from('<HBB', items[0], 4)
        for spec in cfg.dl_refuse_day:
            when, _, result = spec.partition(':')
            if when == '%04d-%02d-%02d' % (year, month, day):
                refused = int(result)
    if refused:
        conn.reply(h, ack=refused)
        await conn.w.drain()
        await mt.until_closed(conn)
        return
    conn.reply(h)
    await conn.w.drain()
    if cfg.dl_close:
        mt.log(cfg, {'link': link, 'task': 'download', 'closed_at_once': True})
        return
    closed = asyncio.ensure_future(mt.until_closed(conn))
    rec = Recording(cfg)
    sent = 0
    try:
        for item in items:
            begin, end = utc_us(item[4:12]), utc_us(item[12:20])
            stop = end + int(cfg.dl_tail * 1000000) if by_time else end
            if by_time and cfg.dl_max_seconds:
                stop = min(stop, begin + int(cfg.dl_max_seconds * 1000000))
            t = (begin + GRID_US - 1) // GRID_US * GRID_US
            while t < stop:
                if closed.done():
                    return
                if cfg.dl_drop and link <= cfg.dl_times and sent == cfg.dl_drop:
                    mt.log(cfg, {'link': link, 'task': 'download', 'dropped': sent, 't': t})
                    conn.w.close()
                    return
                for frm in rec.frames_at(t):
                    await mt.send(conn, mt.frame_bytes(conn, frm, struct.unpack_from('<I', frm, 8)[0]))
                sent += 1
                if cfg.dl_fps:
                    await asyncio.sleep(1.0 / cfg.dl_fps)
                t += GRID_US
            await mt.send(conn, end_mark(conn))
            mt.log(cfg, {'link': link, 'task': 'download', 'item_end': item[:4].hex(), 'sent': sent})
        await closed
    except (ConnectionError, OSError):
        pass
    finally:
        closed.cancel()


# --- firmware upgrade

def crc32_zero(data, crc=0):
    """CRC-32 (reflected 0xEDB88320) from start value 0 without the final inversion."""
    # zlib's crc32 inverts on entry and exit: undo both.
    return zlib.crc32(data, crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


async def read_chunks(conn, link, main, want):
    """Data chunks (sub 761) until want bytes came; returns (data, crc, last message)."""
    data = bytearray()
    crc = 0
    while len(data) < want:
        m, body = await conn.read_msg()
        mt.log(conn.cfg, {'link': link, 'task': 'upgrade', 'main': m['main'], 'sub': m['sub'], 'seq': m['seq'],
                          'size': m['size'], 'flags': m['flags']})
        if m['sub'] != 761:
            return data, crc, (m, body)
        data += body
        crc = crc32_zero(bytes(body), crc)
    return data, crc, None


async def upgrade(conn, h, payload):
    cfg = conn.cfg
    LINKS['upgrade'] += 1
    link = LINKS['upgrade']
    main = h['main']
    entry = {'link': link, 'task': 'upgrade', 'main': main, 'sub': h['sub'], 'seq': h['seq'], 'size': h['size'],
             'flags': h['flags'], 'mode': conn.mode, 'payload': bytes(payload).hex()}
    mt.log(cfg, entry)
    if cfg.up_result:
        conn.reply(h, ack=cfg.up_result)
        await conn.w.drain()
        await mt.until_closed(conn)
        return
    if main == 730:
        await raw_upgrade(conn, h, payload, link)
        return
    if main == 5140:
        await camera_upgrade(conn, h, payload, link)
        return
    # A device image: the request carries its header and section table.
    image_head = bytes(payload[4:4 + 276])
    n = struct.unpack_from('<I', image_head, 12)[0]
    table = bytes(payload[280:280 + 92 * n])
    sections = [struct.unpack_from('<III', table, 92 * i + 8) for i in range(n)]
    wanted = sum(length for _off, length, bit in sections if cfg.up_mask >> (bit % 32) & 1)
    conn.reply(h, struct.pack('<II', cfg.up_mask, wanted))
    await conn.w.drain()
    data, crc, last = await read_chunks(conn, link, main, wanted)
    mt.log(cfg, {'link': link, 'task': 'upgrade', 'received': len(data), 'crc': crc,
                 'data_sha': hashlib.sha1(bytes(data)).hexdigest()})
    await finish_check(conn, link, main, crc, last, end_mark_needed=True)
    for p in [int(x) for x in cfg.up_flash.split(',') if x]:
        conn.reply({'seq': 0}, bytes([p]), main=main, sub=764)
        await conn.w.drain()
    if cfg.up_end == 'done':
        conn.reply({'seq': 0}, main=main, sub=765)
    elif cfg.up_end == 'bad':
        conn.reply({'seq': 0}, main=main, sub=766)
    else:
        return  # the device restarts: the link goes
    await conn.w.drain()
    await mt.until_closed(conn)


async def finish_check(conn, link, main, crc, last, end_mark_needed):
    cfg = conn.cfg
    while True:
        if last:
            m, body = last
            last = None
        else:
            m, body = await conn.read_msg()
        if m['sub'] == 762:
            got = struct.unpack_from('<I', body, 0)[0] if len(body) >= 4 else None
            mt.log(cfg, {'link': link, 'task': 'upgrade', 'main': m['main'], 'sub': 762, 'seq': m['seq'],
                         'size': m['size'], 'crc_sent': got, 'crc_ok': got == crc})
            conn.reply(m, b'' if cfg.up_check_empty else b'\x01', ack=cfg.up_check_ack)
            await conn.w.drain()
            return
        mt.log(cfg, {'link': link, 'task': 'upgrade', 'main': m['main'], 'sub': m['sub'], 'seq': m['seq'],
                     'size': m['size']})


async def camera_upgrade(conn, h, payload, link):
    cfg = conn.cfg
    file_size, first = struct.unpack_from('<II', payload, 4)
    words = struct.unpack_from('<8I', payload, 272)
    conn.reply(h)
    await conn.w.drain()
    data, crc, last = await read_chunks(conn, link, 5140, file_size)
    mt.log(cfg, {'link': link, 'task': 'upgrade', 'received': len(data), 'crc': crc,
                 'data_sha': hashlib.sha1(bytes(data)).hexdigest()})
    await finish_check(conn, link, 5140, crc, last, end_mark_needed=False)
    channels = [c for c in range(32) if first >> c & 1]
    channels += [32 * k + b for k in range(1, 8) for b in range(32) if words[k] >> b & 1]
    size = 4 if cfg.up_records == 'bad' else 10
    for state, percent in ((0, 50), (1, 100)):
        recs = b''.join(struct.pack('<IiBB', size, c, state, percent) for c in channels)
        conn.reply({'seq': 0}, recs, main=5140, sub=764)
        await conn.w.drain()
    await mt.until_closed(conn)


async def raw_upgrade(conn, h, payload, link):
    cfg = conn.cfg
    size = struct.unpack_from('<I', payload, 296)[0]
    conn.reply(h)
    await conn.w.drain()
    data = await conn.r.readexactly(size)
    mt.log(cfg, {'link': link, 'task': 'upgrade', 'received': len(data),
                 'data_sha': hashlib.sha1(data).hexdigest()})
    conn.reply(h, ack=cfg.up_raw_result)
    await conn.w.drain()
    await mt.until_closed(conn)


async def serve(conn, h, payload):
    if h['main'] == DOWNLOAD_MAIN:
        await download(conn, h, payload)
    else:
        await upgrade(conn, h, payload)
