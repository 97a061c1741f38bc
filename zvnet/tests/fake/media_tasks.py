"""The stream tasks of the ZV media port as the device answers them, written from the
protocol tables: live preview (main 71), record play (main 121 with 122, 124 and 32 on
the same link) and two-way talk (mains 141, 142, 143, 145). A task's link is its own
TCP connection; it needs no login message of its own (the request carries the login
handle), except that sealed sessions first run SRP-6a on it.

Video is taken from H.264 Annex B clips made by ffmpeg (split into access units at
their access unit delimiters, 'I' when the unit holds an IDR slice), or from an H.265
clip (--clip265, in place of --clip: cut at its delimiters, 'I' for random access
points, codec byte 8); without a clip, frames carry a counting pattern. --rate sets
the frame-rate byte of the video heads (default 25); --lead-ms holds a preview's
first frame back after the open reply, --preview-reply-ms the open reply itself (a slow
device: the request is logged at once, "replied" once answered, and a link the client
closed meanwhile gets no answer). --preview-audio FILE: a preview also sends
the G.711 A-law bytes of FILE, over and over, in audio frames of
--preview-audio-frame bytes (320 by default; the 4-byte voice head first), as many after each video frame as play for one frame at
--fps (which must be set). --clock: frames go out on the wall clock, frame i at
the link's start + i / --fps, as a camera's encoder makes them (a late frame goes at
once, the next keeps its time), not --fps after the last one was written; --offset N
starts a preview N frames into the clip (mid-GOP), the frame numbers counting from 1
all the same. --bulk N: a preview link gets N frames of
1080p size (a 150 KB key frame and 24 frames of 30 KB, cycling) as fast as it takes
them, sent by a blocking thread (media packs only), for the benchmarks. On sealed
links (mode 4) frames travel as sealed messages (main 10003) whose inner main code
is the marker (0 a frame); otherwise as media packs whose kind byte is the marker.

Refusals: a channel of 1000 + code is answered with that result code. Scenarios
(--scenario, on the first --times links of a kind, at frame --after):
  drop       the device closes the link
  stall      the device falls silent and ignores requests (a preview for --stall-ms,
             then its frames go on; 0: for good); with --drop-login the device also
             closes the links of its logins then, and the silent link stays up
  nodata     playback: kind 2 (no data) at the first request
  bandwidth  playback: kind 68, then frames go on
  repos      playback: an unprompted reposition confirmation (kind 7), then frames go on
  busy       talk: answered with result 20
Preview channels (all of them the 1080p clip with --clip-all): 0 the 1080p clip, 1 the 2160p clip, 2 key frames of 3840x2160,
3840x2160, 1920x1080, 3840x2160 (with P frames between), 3 P frames whose numbers jump,
4 an I frame followed by a 'V' key point two numbers on.
Every message a task link sends, and every frame and heartbeat of a talk, goes as one
JSON line to --log; a record play open adds its fields ("open": channel, record type,
begin, end, stream), a play-mode control its "frame_mode" and "range".
"""

import asyncio
import calendar
import functools
import hashlib
import json
import os
import struct
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import zvproto as z

PREVIEW_MAIN = 71
PLAYBACK_MAIN = 121
TALK_MAINS = {141, 142, 143, 145}
TASK_MAINS = {PREVIEW_MAIN, PLAYBACK_MAIN} | TALK_MAINS

FRAME_US = 40000  # 25 frames a second
LINKS = {'preview': 0, 'playback': 0, 'talk': 0}
FAULTS = {'preview': 0}


def log(cfg, entry):
    if not cfg.log:
        return
    entry['t'] = time.time()
    with open(cfg.log, 'a') as f:
        f.write(json.dumps(entry) + '\n')


# --- frames

def video_head(kind, number, length, time_us, width=1920, height=1080, flags=0, codec=1, rate=25):
    h = bytearray(40)
    h[0:4] = b'ZVFm'
    h[4] = ord(kind)
    h[5] = codec  # 1 H.264, 8 H.265
    h[7] = flags
    struct.pack_into('<IIQQHHBBH', h, 8, number, length, time_us, time_us, width, height, rate, 0, 0)
    return bytes(h)


def audio_frame(number, time_us, chunk):
    """A G.711 A-law frame: one block with its 4-byte voice-frame head."""
    payload = b'\x00\x01' + struct.pack('<H', len(chunk) // 2) + chunk
    h = bytearray(40)
    h[0:4] = b'ZVFm'
    h[4] = ord('A')
    h[5] = 1  # A-law
    struct.pack_into('<IIQQIBBH', h, 8, number, len(payload), time_us, time_us, 8000, 1, 16, len(payload))
    return bytes(h) + payload


def access_units(data, hevc=False):
    """(kind, bytes) per access unit of an Annex B stream cut at its delimiters."""
    starts = []
    i = 0
    while True:
        j = data.find(b'\x00\x00\x01', i)
        if j < 0:
            break
        starts.append((j - 1 if j > 0 and data[j - 1] == 0 else j, j + 3))
        i = j + 3
    units = []
    cur = None
    for k, (sc, hp) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else len(data)
        nal = (data[hp] >> 1) & 0x3F if hevc else data[hp] & 0x1F
        if nal == (35 if hevc else 9) or cur is None:
            if cur:
                units.append(cur)
            cur = [sc, end, False]
        cur[1] = end
        if (16 <= nal <= 21) if hevc else nal == 5:
            cur[2] = True
    if cur:
        units.append(cur)
    return [('I' if key else 'P', data[s:e]) for s, e, key in units]


@functools.lru_cache(maxsize=8)
def clip_units(path, hevc):
    """A clip file's access units, cut once per process: every preview link of a device
    plays the same file, and cutting a 1080p clip again at each start kept the first
    frame back by tens of milliseconds (much more with dozens of fake devices at once)."""
    with open(path, 'rb') as f:
        return access_units(f.read(), hevc=hevc)


def preload(cfg):
    """Cuts the clips before the device listens, so its first preview starts at once."""
    for path, hevc in ((getattr(cfg, 'clip', ''), False), (getattr(cfg, 'clip265', ''), True),
                       (getattr(cfg, 'clip4k', ''), False)):
        if path:
            try:
                clip_units(path, hevc)
            except OSError:
                pass  # not there yet: read at the first preview, as before


class Source:
    """The frames of one stream: (kind, payload, width, height, number step)."""

    def __init__(self, units, width, height, codec=1):
        self.units = units
        self.width = width
        self.height = height
        self.codec = codec

    @staticmethod
    def of(cfg, channel):
        if channel == 1 and cfg.clip4k:
            return Source(clip_units(cfg.clip4k, False), 3840, 2160)
        if channel == 0 and getattr(cfg, 'clip265', ''):
            return Source(clip_units(cfg.clip265, True), 1920, 1080, codec=8)
        if (channel == 0 or getattr(cfg, 'clip_all', False)) and cfg.clip:
            width, height = (int(v) for v in getattr(cfg, 'clip_size', '1920x1080').split('x'))
            return Source(clip_units(cfg.clip, False), width, height)
        pattern = bytes(range(256)) * 4
        units = [('I' if i % 10 == 0 else 'P', pattern[:600]) for i in range(10)]
        return Source(units, 1920, 1080)


def bulk_group():
    """The packs of one group of pictures of 1080p size, made once per link."""
    out = []
    start = int(time.time() * 1000000)
    for i in range(25):
        body = bytes([i]) * (150000 if i == 0 else 30000)
        frm = video_head('I' if i == 0 else 'P', i + 1, len(body), start + i * FRAME_US) + body
        out.append(b''.join(z.packs(frm, i + 1)))
    return out


def synthetic_preview(channel, count):
    """Frames of the preview channels 2 to 4: (head, payload)."""
    out = []
    now = int(time.time() * 1000000)
    body = b'\x00\x00\x00\x01\x65' + bytes(200)
    if channel == 2:
        sizes = [(3840, 2160), (3840, 2160), (1920, 1080), (3840, 2160)]
        n = 0
        for w, h in sizes:
            for kind in ('I', 'P'):
                n += 1
                out.append(video_head(kind, n, len(body), now + n * FRAME_US, w, h) + body)
    elif channel == 3:
        for n in (1, 2, 5, 6, 7):
            out.append(video_head('I' if n == 1 else 'P', n, len(body), now + n * FRAME_US) + body)
    elif channel == 4:
        for kind, n in (('I', 10), ('V', 12), ('P', 13), ('P', 14)):
            out.append(video_head(kind, n, len(body), now + n * FRAME_US) + body)
    return out[:count] if count else out


# --- sending

def pack_notice(kind):
    return struct.pack('<BBHIHH', 0, kind, 1, 0, 0, 0)


def sealed_message(conn, inner, encrypt):
    conn.counter += 1
    counter = conn.counter
    if encrypt:
        block = z.gcm_block(counter, len(inner) + 28, 4)
        outer = z.pack_head(main=z.SEALED_MAIN, size=272 + len(inner) + 28, seq=counter)
        iv = os.urandom(12)
        ct = AESGCM(conn.keys.key_area[:32]).encrypt(iv, inner, outer + block)
        return outer + block + ct[:-16] + iv + ct[-16:]
    block = z.gcm_block(counter, 0, 4)
    outer = z.pack_head(main=z.SEALED_MAIN, size=272 + len(inner), seq=counter)
    return outer + block + inner


def frame_bytes(conn, frm, number):
    if conn.mode == 4:
        return sealed_message(conn, z.pack_head(size=len(frm), seq=number) + frm, not conn.cfg.clear_frames)
    return b''.join(z.packs(frm, number, big=len(frm) > 200000))


def notice_bytes(conn, kind):
    if conn.mode == 4:
        return sealed_message(conn, z.pack_head(main=kind), not conn.cfg.clear_frames)
    return pack_notice(kind)


async def send(conn, data):
    conn.w.write(data)
    await conn.w.drain()


async def until_closed(conn):
    try:
        while await conn.r.read(65536):
            pass
    except (ConnectionError, asyncio.IncompleteReadError):
        pass


def faulty(cfg, kind, link):
    return link <= cfg.times


async def refuse_stale(conn, h, task, link, word):
    """A task open carrying no live login's session word is refused; True then."""
    if z.session_live(word):
        return False
    log(conn.cfg, {'link': link, 'task': task, 'stale': word})
    conn.reply(h, ack=z.STALE_ACK)
    await conn.w.drain()
    await until_closed(conn)
    return True


# --- live preview

class PreviewSound:
    """The A-law bytes of a file, looped, as the audio frames of one video frame's time."""

    def __init__(self, path, fps, chunk):
        with open(path, 'rb') as f:
            self.alaw = f.read()
        self.chunk = chunk
        self.per_frame = int(round(8000 / fps))
        self.at = 0
        self.number = 0

    async def send(self, conn, time_us):
        left = self.per_frame
        while left > 0 and self.alaw:
            n = min(self.chunk, left)
            chunk = (self.alaw + self.alaw)[self.at:self.at + n]
            self.at = (self.at + n) % len(self.alaw)
            left -= n
            self.number += 1
            await send(conn, frame_bytes(conn, audio_frame(self.number, time_us, chunk), self.number))

async def preview(conn, h, payload):
    cfg = conn.cfg
    LINKS['preview'] += 1
    link = LINKS['preview']
    channel, stype, content, timepos, zero, handle = struct.unpack_from('<iBBBBI', payload, 0)
    log(cfg, {'link': link, 'task': 'preview', 'main': h['main'], 'sub': h['sub'], 'flags': h['flags'],
              'size': h['size'], 'seq': h['seq'], 'payload': bytes(payload).hex(), 'mode': conn.mode})
    if await refuse_stale(conn, h, 'preview', link, handle):
        return
    if channel >= 1000:
        conn.reply(h, ack=channel - 1000)
        await conn.w.drain()
        await until_closed(conn)
        return
    closed = asyncio.ensure_future(until_closed(conn))
    if getattr(cfg, 'preview_reply_ms', 0):
        try:
            await asyncio.wait_for(asyncio.shield(closed), cfg.preview_reply_ms / 1000.0)
        except asyncio.TimeoutError:
            pass
        if closed.done():
            log(cfg, {'link': link, 'task': 'preview', 'closed_unanswered': True})
            return
    conn.reply(h)
    await conn.w.drain()
    log(cfg, {'link': link, 'task': 'preview', 'replied': True})
    rate = getattr(cfg, 'rate', 25)
    sound = PreviewSound(cfg.preview_audio, cfg.fps, cfg.preview_audio_frame) if getattr(cfg, 'preview_audio', '') and cfg.fps else None
    try:
        if getattr(cfg, 'lead_ms', 0):
            await asyncio.sleep(cfg.lead_ms / 1000.0)
        if getattr(cfg, 'bulk', 0) and conn.mode != 4:
            await conn.stream(bulk_group(), cfg.bulk)
            log(cfg, {'link': link, 'task': 'preview', 'sent': cfg.bulk})
            await closed
            return
        if channel in (2, 3, 4) and not getattr(cfg, 'clip_all', False):
            frames = synthetic_preview(channel, 0)
        else:
            src = Source.of(cfg, channel)
            start = int(time.time() * 1000000)

            # Made as they are sent: a long run of a 1080p clip does not fit in memory.
            def clip_frames():
                offset = getattr(cfg, 'offset', 0)
                for i in range(cfg.frames):
                    kind, body = src.units[(i + offset) % len(src.units)]
                    yield video_head(kind, i + 1, len(body), start + i * FRAME_US, src.width, src.height,
                                     codec=src.codec, rate=rate) + body
            frames = clip_frames()
        count = 0
        clock = getattr(cfg, 'clock', False) and cfg.fps
        began = time.monotonic()
        for i, frm in enumerate(frames):
            count += 1
            if clock and i:
                await asyncio.sleep(max(0.0, began + i / cfg.fps - time.monotonic()))
            if closed.done():
                return
            # The first previews that get this far take the fault: a link the client closed
            # earlier (a replaced play, a stale session) would otherwise use up the count.
            if cfg.scenario in ('drop', 'stall') and i == cfg.after and FAULTS['preview'] < cfg.times:
                FAULTS['preview'] += 1
                if cfg.scenario == 'drop':
                    log(cfg, {'link': link, 'task': 'preview', 'dropped': i})
                    conn.w.close()
                    return
                log(cfg, {'link': link, 'task': 'preview', 'stalled': i})
                if getattr(cfg, 'drop_login', False):
                    # The device's sessions restart while this link stays up and silent.
                    z.drop_logins()
                    log(cfg, {'link': link, 'task': 'preview', 'dropped_logins': True})
                if not getattr(cfg, 'stall_ms', 0):
                    break
                await asyncio.sleep(cfg.stall_ms / 1000.0)
                log(cfg, {'link': link, 'task': 'preview', 'resumed': i})
            await send(conn, frame_bytes(conn, frm, struct.unpack_from('<I', frm, 8)[0]))
            if sound:
                await sound.send(conn, struct.unpack_from('<Q', frm, 16)[0])
            if cfg.fps and not clock:
                await asyncio.sleep(1.0 / cfg.fps)
        log(cfg, {'link': link, 'task': 'preview', 'sent': count})
        await closed
    finally:
        closed.cancel()


# --- record play

def utc_us(dt):
    year, month, day, hour, minute, second = struct.unpack_from('<HBBBBB', dt, 0)
    try:
        return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0)) * 1000000
    except (ValueError, OverflowError):
        return 0


def date_text(dt):
    year, month, day, hour, minute, second = struct.unpack_from('<HBBBBB', dt, 0)
    return '%04d-%02d-%02d %02d:%02d:%02d' % (year, month, day, hour, minute, second)


class Playback:
    def __init__(self, conn, link, begin_us, end_us, src):
        self.conn = conn
        self.link = link
        self.begin_us = begin_us
        self.end_us = end_us
        self.src = src
        self.requested = asyncio.Event()
        self.mode = 0
        self.range = None
        self.repos = False
        self.changed = asyncio.Event()

    def frames(self):
        """(kind, payload, time) in the order the mode plays them."""
        cfg = self.conn.cfg
        keys = [u for u in self.src.units if u[0] == 'I'] or self.src.units[:1]
        gop = max(1, len(self.src.units) // max(1, len(keys)))
        if 1 <= self.mode <= 9:
            for i in range(cfg.frames):
                k = keys[i % len(keys)]
                yield k[0], k[1], self.begin_us + i * gop * self.mode * FRAME_US
        elif 20 <= self.mode <= 26:
            end = utc_us(self.range[8:16]) if self.range else self.end_us
            for i in range(cfg.frames):
                k = keys[i % len(keys)]
                yield k[0], k[1], end - i * gop * FRAME_US
        else:
            for i in range(cfg.frames):
                kind, body = self.src.units[i % len(self.src.units)]
                yield kind, body, self.begin_us + i * FRAME_US


async def playback_sender(pb):
    conn = pb.conn
    cfg = conn.cfg
    bad = faulty(cfg, 'playback', pb.link)
    await pb.requested.wait()
    if cfg.scenario == 'nodata' and bad:
        await send(conn, notice_bytes(conn, 2))
        return
    while True:
        pb.changed.clear()
        restart = False
        for i, (kind, body, t) in enumerate(pb.frames()):
            while not pb.requested.is_set():
                waiter = asyncio.ensure_future(pb.requested.wait())
                changed = asyncio.ensure_future(pb.changed.wait())
                await asyncio.wait([waiter, changed], return_when=asyncio.FIRST_COMPLETED)
                waiter.cancel()
                changed.cancel()
                if pb.changed.is_set():
                    break
            if pb.changed.is_set():
                restart = True
                break
            if bad and i == cfg.after:
                if cfg.scenario == 'drop':
                    log(cfg, {'link': pb.link, 'task': 'playback', 'dropped': i})
                    conn.w.close()
                    return
                if cfg.scenario == 'stall':
                    log(cfg, {'link': pb.link, 'task': 'playback', 'stalled': i})
                    return
                if cfg.scenario == 'bandwidth':
                    await send(conn, notice_bytes(conn, 68))
                if cfg.scenario == 'repos':
                    await send(conn, notice_bytes(conn, 7))
            frm = video_head(kind, i + 1, len(body), t, pb.src.width, pb.src.height, codec=pb.src.codec,
                             rate=getattr(cfg, 'rate', 25)) + body
            await send(conn, frame_bytes(conn, frm, i + 1))
            if cfg.fps:
                await asyncio.sleep(1.0 / cfg.fps)
        if restart:
            continue
        await send(conn, notice_bytes(conn, 4))
        log(cfg, {'link': pb.link, 'task': 'playback', 'range_end': True})
        await pb.changed.wait()


async def playback(conn, h, payload):
    cfg = conn.cfg
    LINKS['playback'] += 1
    link = LINKS['playback']
    handle, channel, rtype = struct.unpack_from('<IiI', payload, 0)
    # The open request: handle, channel, record type, begin and end date-times, stream type.
    log(cfg, {'link': link, 'task': 'playback', 'main': h['main'], 'sub': h['sub'], 'flags': h['flags'],
              'size': h['size'], 'seq': h['seq'], 'payload': bytes(payload).hex(), 'mode': conn.mode,
              'open': {'channel': channel, 'record_type': rtype, 'begin': date_text(payload[12:20]),
                       'end': date_text(payload[20:28]), 'stream': payload[28] if len(payload) > 28 else None}})
    if await refuse_stale(conn, h, 'playback', link, handle):
        return
    if channel >= 1000:
        conn.reply(h, ack=channel - 1000)
        await conn.w.drain()
        await until_closed(conn)
        return
    conn.reply(h)
    await conn.w.drain()
    pb = Playback(conn, link, utc_us(payload[12:20]), utc_us(payload[20:28]), Source.of(cfg, 0))
    sender = asyncio.ensure_future(playback_sender(pb))
    try:
        while True:
            m, body = await conn.read_msg()
            log(cfg, {'link': link, 'task': 'playback', 'main': m['main'], 'sub': m['sub'], 'flags': m['flags'],
                      'size': m['size'], 'seq': m['seq'], 'payload': bytes(body).hex()})
            if m['main'] == 122 and m['sub'] == 121:
                pb.requested.set()
            elif m['main'] == 122 and m['sub'] == 122:
                pb.requested.clear()
            elif m['main'] == 124:
                log(cfg, {'link': link, 'task': 'playback', 'frame_mode': m['sub'],
                          'range': [date_text(body[0:8]), date_text(body[8:16])] if len(body) >= 16 else None})
                pb.mode = m['sub']
                pb.range = bytes(body) if len(body) >= 16 else None
                await send(conn, notice_bytes(conn, 1))
                pb.changed.set()
    except (asyncio.IncompleteReadError, ConnectionError, z.OpenError):
        pass
    finally:
        sender.cancel()


# --- talk

async def read_sealed(conn):
    """One sealed message of the client, encrypted or clear: (inner head, payload, encrypted)."""
    head = await conn.r.readexactly(16)
    h = z.unpack_head(head)
    body = await conn.r.readexactly(h['size'])
    if h['main'] != z.SEALED_MAIN:
        raise z.OpenError('not sealed: %d' % h['main'])
    block, _counter, enc = struct.unpack_from('<III', body, 0)
    if enc:
        part = body[block:block + enc]
        inner = AESGCM(conn.keys.key_area[:32]).decrypt(part[-28:-16], part[:-28] + part[-16:], head + body[:272])
    else:
        inner = body[block:]
    ih = z.unpack_head(inner)
    return ih, inner[16:16 + ih['size']], bool(enc)


def framed_length(frm):
    """The bytes a frame's 40-byte head says it has (the head and its payload's length)."""
    return 40 + struct.unpack_from('<I', frm, 12)[0] if len(frm) >= 40 else -1


def keep_talk_audio(cfg, frm):
    """Appends the samples of a received audio frame (blocks of a 4-byte voice head whose
    u16 at 2 counts 16-bit words) to --talk-keep."""
    if not getattr(cfg, 'talk_keep', '') or len(frm) < 40 or frm[4:5] != b'A':
        return
    payload = frm[40:40 + struct.unpack_from('<I', frm, 12)[0]]
    samples = b''
    at = 0
    while at + 4 <= len(payload):
        n = struct.unpack_from('<H', payload, at + 2)[0] * 2
        samples += payload[at + 4:at + 4 + n]
        at += 4 + n
    with open(cfg.talk_keep, 'ab') as f:
        f.write(samples)


async def talk_reader(conn, link, sealed):
    cfg = conn.cfg
    while True:
        if sealed:
            m, frm, enc = await read_sealed(conn)
            if m['main'] == 6:
                log(cfg, {'link': link, 'task': 'talk', 'beat': True, 'flags': m['flags'], 'seq': m['seq'],
                          'size': m['size'], 'encrypted': enc})
                continue
            frm = bytes(frm)
            keep_talk_audio(cfg, frm)
            log(cfg, {'link': link, 'task': 'talk', 'audio': hashlib.sha1(frm).hexdigest(), 'len': len(frm),
                      'head_len': framed_length(frm), 'kind': chr(frm[4]) if len(frm) > 4 else '',
                      'main': m['main'], 'encrypted': enc})
            continue
        head = await conn.r.readexactly(12)
        flags, kind, num, fno, no, size = struct.unpack('<BBHIHH', head)
        await conn.r.readexactly(4 * (flags >> 2))
        if kind == 6:
            log(cfg, {'link': link, 'task': 'talk', 'beat': True, 'raw': head.hex()})
            continue
        frm = await conn.r.readexactly(size)
        while no + 1 < num:
            head = await conn.r.readexactly(12)
            flags, kind, num, fno, no, size = struct.unpack('<BBHIHH', head)
            frm += await conn.r.readexactly(size)
        keep_talk_audio(cfg, frm)
        log(cfg, {'link': link, 'task': 'talk', 'audio': hashlib.sha1(frm).hexdigest(), 'len': len(frm),
                  'head_len': framed_length(frm), 'kind': chr(frm[4])})


async def talk_sender(conn, link, main):
    cfg = conn.cfg
    if main == 142:
        # Half duplex to a channel: the device sends nothing but its heartbeat.
        while True:
            await asyncio.sleep(0.2)
            await send(conn, notice_bytes(conn, 6))
    audio = open(cfg.audio, 'rb').read() if cfg.audio else bytes(range(256)) * 10
    start = int(time.time() * 1000000)
    n = len(audio) // 320
    for i in range(n):
        frm = audio_frame(i + 1, start + i * FRAME_US, audio[i * 320:(i + 1) * 320])
        await send(conn, frame_bytes(conn, frm, i + 1))
        await asyncio.sleep(0.002)
    log(cfg, {'link': link, 'task': 'talk', 'sent': n})


async def talk(conn, h, payload):
    cfg = conn.cfg
    LINKS['talk'] += 1
    link = LINKS['talk']
    main = h['main']
    channel = struct.unpack_from('<i', payload, 8)[0] if len(payload) >= 16 else 0
    log(cfg, {'link': link, 'task': 'talk', 'main': main, 'sub': h['sub'], 'flags': h['flags'], 'size': h['size'],
              'seq': h['seq'], 'payload': bytes(payload).hex(), 'mode': conn.mode})
    word = struct.unpack_from('<I', payload, 4 if len(payload) >= 16 else 0)[0] if len(payload) >= 4 else 0
    if await refuse_stale(conn, h, 'talk', link, word):
        return
    if channel >= 1000 or (cfg.scenario == 'busy' and faulty(cfg, 'talk', link)):
        conn.reply(h, ack=channel - 1000 if channel >= 1000 else 20)
        await conn.w.drain()
        await until_closed(conn)
        return
    if conn.mode == 4:
        # The reply says whether the talk's frames are to be encrypted.
        inner = z.pack_head(0, 0, main, h['sub'], 0, h['seq'])
        conn.counter += 1
        conn.w.write(z.seal(4, conn.keys, conn.counter, inner, flag=1 if cfg.talk_encrypt else 0))
    else:
        conn.reply(h)
    await conn.w.drain()
    sender = asyncio.ensure_future(talk_sender(conn, link, main))
    try:
        await talk_reader(conn, link, conn.mode == 4)
    except (asyncio.IncompleteReadError, ConnectionError, z.OpenError, struct.error):
        pass
    finally:
        sender.cancel()
        log(cfg, {'link': link, 'task': 'talk', 'closed': True})


def add_arguments(ap):
    """The options of the stream tasks, for a fake device that serves their links."""
    ap.add_argument('--log', default='', help='JSON lines of every task message')
    ap.add_argument('--clip', default='', help='H.264 clip of 1920x1080 (preview channel 0, playback)')
    ap.add_argument('--clip265', default='', help='H.265 clip of 1920x1080, in place of --clip')
    ap.add_argument('--clip-all', action='store_true', help='every preview channel plays --clip')
    ap.add_argument('--clip-size', default='1920x1080', help='picture size of --clip, as WxH')
    ap.add_argument('--clip4k', default='', help='H.264 clip of 3840x2160 (preview channel 1)')
    ap.add_argument('--audio', default='', help='G.711 A-law samples the device talks with')
    ap.add_argument('--preview-audio', default='', help='G.711 A-law samples a preview sends, looped')
    ap.add_argument('--preview-audio-frame', type=int, default=320, help='A-law bytes of a preview audio frame')
    ap.add_argument('--frames', type=int, default=25, help='frames a preview or playback link sends')
    ap.add_argument('--fps', type=float, default=0, help='pace of the frames (0: as fast as possible)')
    ap.add_argument('--rate', type=int, default=25, help='frame-rate byte of the video heads')
    ap.add_argument('--clock', action='store_true', help='preview frames go out on the wall clock at --fps')
    ap.add_argument('--offset', type=int, default=0, help='clip frames a preview skips at its start')
    ap.add_argument('--lead-ms', type=int, default=0, help='pause before a preview\'s first frame')
    ap.add_argument('--preview-reply-ms', type=int, default=0, help='pause before a preview\'s open reply')
    ap.add_argument('--bulk', type=int, default=0, help='frames a preview link gets as fast as it takes them')
    ap.add_argument('--scenario', default='', help='drop, stall, nodata, bandwidth, repos, busy')
    ap.add_argument('--after', type=int, default=5, help='frame at which the scenario happens')
    ap.add_argument('--drop-login', action='store_true',
                    help='a preview stall also closes the links of the device\'s logins')
    ap.add_argument('--times', type=int, default=1, help='links of a kind the scenario happens on')
    ap.add_argument('--stall-ms', type=int, default=0,
                    help='a preview stall ends after this long and the frames go on (0: it lasts)')
    ap.add_argument('--clear-frames', action='store_true', help='sealed frames go unencrypted')
    ap.add_argument('--talk-encrypt', action='store_true', help='the talk reply asks for encrypted frames')
    ap.add_argument('--talk-keep', default='', help='file the samples of received talk audio are appended to')


async def serve(conn, h, payload):
    """Runs the task link from its open request to its end."""
    if h['main'] == PREVIEW_MAIN:
        await preview(conn, h, payload)
    elif h['main'] == PLAYBACK_MAIN:
        await playback(conn, h, payload)
    else:
        await talk(conn, h, payload)
