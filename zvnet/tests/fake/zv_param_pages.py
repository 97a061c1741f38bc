"""The configuration pages of the fake ZV device, packed from the device's offset
tables (little-endian): network 511, time 524, IP channels 530, Wi-Fi 532, channel
names 573, users 505 with whole rights blocks, disks 503, image options 587, the
IP-camera search 310 and the record search by time; the factory-settings write 521, PTZ commands (main 101) and the remote tests
303 (reboot) and 309 (disk format).
Bytes the tables do not name hold a pattern, so a test sees that a write carried
them back unchanged. Writes (main 216) are answered as configured and, when
applied, become the page's new content (505 excepted).

Options (add_options):
  --param-pages JSON   field values, keys "net", "wifi", "time", "names", "ipc",
                       "found", "users", "disks", "motion", "record", "record_head",
                       "image" (see the packers below) and "recordings" (the answer
                       to every record search by time, 111/101; "refuse": result 50)
  --write-answer P=A[,A...]  ZVNet's answers to the successive writes of page P:
                       1 applied (device result 0), 2 refused (50), 0 failed (1);
                       the last one repeats
  --short-page P=N     the list of page P is answered with its first N elements
  --fail-search        the search 310 is answered with device result 1
  --ptz-answer A       ZVNet's answer to PTZ commands (1 done, 2 refused, 0 failed)
  --format-outcome O   after one progress report (status 1) the format test 309
                       ends with "done" (status 0), "failed" (status 2), "nodata"
                       (an empty report), "silent" (nothing more) or "drop" (the
                       link is closed)
Every query and write goes to the --log file as JSON lines with "task": "param":
  {"op": "serve", "page", "head", "elements"}: what a query was answered with
  {"op": "query", "page", "request"}, {"op": "write", "page", "head", "elements"}
(hex texts; "head" is empty for pages without one; a record search logs its
query as page 111); PTZ commands as
{"task": "ptz", "command", "record"} and remote tests as {"task": "test", "code",
"request"}.
"""
import asyncio
import json
import struct

import media_tasks as mt

NET_SIZE, TIME_SIZE, IPC_SIZE, WIFI_SIZE, NAME_SIZE, FOUND_SIZE = 460, 292, 528, 72, 1696, 408
USER_HEAD_SIZE, USER_ENTRY_SIZE = 48, 272
DISK_HEAD_SIZE, DISK_SIZE = 912, 48
DEFAULTS_SIZE = 24
MOTION_SIZE, RECCFG_HEAD_SIZE, RECCFG_SIZE, PLAN_SIZE = 440, 8, 116, 2268
IMAGE_SIZE = 104
RECORDING_SIZE = 28
LIST_PAGES = {505: (USER_HEAD_SIZE, USER_ENTRY_SIZE), 530: (0, IPC_SIZE), 573: (0, NAME_SIZE),
              503: (DISK_HEAD_SIZE, DISK_SIZE), 516: (0, MOTION_SIZE), 519: (RECCFG_HEAD_SIZE, RECCFG_SIZE),
              520: (0, PLAN_SIZE), 587: (0, IMAGE_SIZE)}
RECORD_PAGES = {511: NET_SIZE, 524: TIME_SIZE, 532: WIFI_SIZE}
WRITE_ONLY_PAGES = {521: DEFAULTS_SIZE}
ANSWER_ACK = {1: 0, 2: 50, 0: 1}


def patterned(size, seed):
    b = bytearray((i * 31 + seed * 7 + 1) & 0xFF for i in range(size))
    struct.pack_into('<I', b, 0, size)
    return b


def text(buf, at, width, value):
    raw = value.encode('latin-1')[:width]
    buf[at:at + width] = raw + bytes(width - len(raw))


def net_page(v):
    """511: address 4, mask 8, gateway 12, NetworkMode 24, dns1 28, dns2 32, EnableDHCP 268."""
    p = patterned(NET_SIZE, 511)
    for key, at in (('ip', 4), ('mask', 8), ('gateway', 12), ('dns1', 28), ('dns2', 32)):
        p[at:at + 4] = bytes(v.get(key, [0, 0, 0, 0]))
    p[24] = v.get('mode', 2)
    p[268] = v.get('dhcp', 0)
    return bytes(p)


def wifi_page(value):
    """532: the text at 40."""
    p = patterned(WIFI_SIZE, 532)
    text(p, 40, 32, value)
    return bytes(p)


def time_page(v):
    """524: u16 year-2000 at 8, month 10, day 11, hour 12, minute 13, second 14,
    Dst 18, NtpIPAddr 52, UseNtp 56, TimeZone 57."""
    p = patterned(TIME_SIZE, 524)
    struct.pack_into('<H', p, 8, v.get('year', 26))
    for key, at in (('month', 10), ('day', 11), ('hour', 12), ('minute', 13), ('second', 14), ('dst', 18),
                    ('ntp_addr', 52), ('use_ntp', 56), ('zone', 57)):
        p[at] = v.get(key, 0)
    return bytes(p)


def name_entry(i, name):
    """573: ChnName at 16, 40 bytes."""
    e = patterned(NAME_SIZE, 573 + i)
    text(e, 16, 40, name)
    return bytes(e)


def ipc_entry(i, v):
    """530: u32 selector 4, u32 port 12, UserName 16 (36), UserPW 52 (36), Protocol 89,
    Enable 90, IPChnStatus 92, macAddr 104, DevType2 176 (36), sIPAddr 328."""
    e = patterned(IPC_SIZE, 530 + i)
    struct.pack_into('<I', e, 4, v.get('selector', 1 << i if i < 32 else 0xFFFF0000 + i))
    struct.pack_into('<I', e, 12, v.get('port', 0))
    text(e, 16, 36, v.get('user', ''))
    text(e, 52, 36, v.get('password', ''))
    e[89] = v.get('protocol', 0)
    e[90] = v.get('enable', 1)
    e[92] = v.get('status', 0)
    text(e, 104, 72, v.get('mac', ''))
    text(e, 176, 36, v.get('type', ''))
    if 'raw_type' in v:  # a type text that fills its field, no zero byte
        e[176:212] = v['raw_type'].encode()[:36].ljust(36, b'X')
    text(e, 328, IPC_SIZE - 328, v.get('ip', ''))
    return bytes(e)


def found_entry(i, v):
    """310: address 4, mask 8, gateway 12, u32 port 24, type 32 (8 bytes), Protocol 148, MacAddr 152."""
    e = patterned(FOUND_SIZE, 310 + i)
    for key, at in (('ip', 4), ('mask', 8), ('gateway', 12)):
        e[at:at + 4] = bytes(v.get(key, [0, 0, 0, 0]))
    struct.pack_into('<I', e, 24, v.get('port', 0))
    e[32:40] = v.get('type', '').encode()[:8].ljust(8, b'\0')
    e[148] = v.get('protocol', 0)
    text(e, 152, FOUND_SIZE - 152, v.get('mac', ''))
    return bytes(e)


def user_entry(i, v):
    """505 entry: HaveUser 35, UserStatus 36, rights block 40 (u32 UserSetRight, four u32
    channel masks, four flag bytes at 20, stream byte 24, OnivfRight 25), password 80 (32),
    UserName2 112 (32); the extended arrays from 144 keep the pattern."""
    e = patterned(USER_ENTRY_SIZE, 505 + i)
    e[35] = v.get('have', 1)
    e[36] = 5
    masks = v.get('masks', [0, 0, 0, 0])
    struct.pack_into('<IIIII', e, 40, v.get('set_right', 0), *masks)
    e[60:64] = bytes(v.get('flags', [0, 0, 0, 0]))
    e[64] = v.get('stream', 0)
    e[65] = v.get('role', 0)
    e[66:80] = bytes(14)
    text(e, 80, 32, v.get('password', ''))
    text(e, 112, 32, v.get('name', ''))
    return bytes(e)


def disk_entry(i, v):
    """503: u64 HddState 8, u64 HddTotalSize 16, u64 HddFreeSize 24, HddNo 41."""
    e = patterned(DISK_SIZE, 503 + i)
    struct.pack_into('<QQQ', e, 8, v.get('state', 1), v.get('total', 0), v.get('free', 0))
    e[41] = v.get('no', i)
    return bytes(e)


def motion_entry(i, v):
    """516: Sensitivity 8, ChnSwitch 9, SendEmail 10, MbRow 52, MbCol 53."""
    e = patterned(MOTION_SIZE, 516 + i)
    for key, at in (('sensitivity', 8), ('switch', 9), ('email', 10), ('rows', 52), ('cols', 53)):
        e[at] = v.get(key, 0)
    return bytes(e)


def record_head(v):
    """519 head: u32 8, RecordMode 4, PackTime 5, PreRecordTime 6, RedundanceRec 7."""
    h = patterned(RECCFG_HEAD_SIZE, 519)
    h[4:8] = bytes(v.get('head', [0, 0, 0, 0]))
    return bytes(h)


def record_entry(i, v):
    """519 element: ChnCloseOrOpen 8, PreRecSwitch 10."""
    e = patterned(RECCFG_SIZE, 519 + i)
    e[8] = v.get('open', 1)
    e[10] = v.get('prerec', 0)
    return bytes(e)


def plan_entry(i, v):
    """520 element: 7 days x 48 slot bytes from 348, given as [day, first, last, mask] runs."""
    e = patterned(PLAN_SIZE, 520 + i)
    e[348:348 + 336] = bytes(336)
    for day, first, last, mask in v.get('runs', []):
        for slot in range(first, last + 1):
            e[348 + 48 * day + slot] = mask
    return bytes(e)


def image_entry(i, v):
    """587: DayNightMode 8, PictureMirror 11, PictureFlip 12, BLCMode 14, AutoIris 35."""
    e = patterned(IMAGE_SIZE, 587 + i)
    for key, at in (('mode', 8), ('mirror', 11), ('flip', 12), ('blc', 14), ('iris', 35)):
        e[at] = v.get(key, 0)
    return bytes(e)


def recording_item(v):
    """A found recording (28 bytes): u32 28, begin and end (u16 year, month, day, hour,
    minute, second, spare), u32 device record type, u32 byte size."""
    day = v.get('day', [2026, 12, 15])
    b = struct.pack('<I', RECORDING_SIZE)
    for h, m, sec in (v['begin'], v['end']):
        b += struct.pack('<HBBBBBB', day[0], day[1], day[2], h, m, sec, 0)
    return b + struct.pack('<II', v.get('type', 1), v.get('bytes', 4096))


class Pages:
    def __init__(self, cfg):
        v = json.loads(cfg.param_pages) if cfg.param_pages else {}
        self.cfg = cfg
        self.records = {511: net_page(v.get('net', {})), 524: time_page(v.get('time', {})),
                        532: wifi_page(v.get('wifi', ''))}
        self.lists = {573: [name_entry(i, n) for i, n in enumerate(v.get('names', []))],
                      530: [ipc_entry(i, c) for i, c in enumerate(v.get('ipc', []))],
                      503: [disk_entry(i, d) for i, d in enumerate(v.get('disks', []))],
                      516: [motion_entry(i, m) for i, m in enumerate(v.get('motion', []))],
                      519: [record_entry(i, r) for i, r in enumerate(v.get('record', []))],
                      520: [plan_entry(i, r) for i, r in enumerate(v.get('record', []))],
                      587: [image_entry(i, m) for i, m in enumerate(v.get('image', []))]}
        # None: record searches are left to the request tables.
        self.recordings = v.get('recordings')
        self.record_head = record_head(v.get('record_head', {}))
        self.users = [user_entry(i, u) for i, u in enumerate(v['users'])] if 'users' in v else None
        self.found = [found_entry(i, d) for i, d in enumerate(v.get('found', []))]
        self.writes = {}
        self.answers = {}
        for item in cfg.write_answer:
            page, seq = item.split('=')
            self.answers[int(page)] = [int(a) for a in seq.split(',')]
        self.short = {int(p): int(n) for p, n in (s.split('=') for s in cfg.short_page)}

    def log(self, entry):
        entry['task'] = 'param'
        mt.log(self.cfg, entry)

    def serve_list(self, page):
        if page == 505:
            head = patterned(USER_HEAD_SIZE, 505)
            struct.pack_into('<I', head, 4, len(self.users))
            head, elements = bytes(head), self.users
        elif page == 519:
            head, elements = self.record_head, self.lists[page]
        elif page == 503:
            head, elements = bytes(patterned(DISK_HEAD_SIZE, 503)), self.lists[page]
        else:
            head, elements = b'', self.lists[page]
        if page in self.short:
            elements = elements[:self.short[page]]
        self.log({'op': 'serve', 'page': page, 'head': head.hex(), 'elements': [e.hex() for e in elements]})
        return head, elements

    def write_answer(self, page):
        seq = self.answers.get(page, [1])
        n = self.writes.get(page, 0)
        self.writes[page] = n + 1
        return seq[min(n, len(seq) - 1)]


def parse_write(page, p):
    """u32 total, the head as u32 n and its n bytes (no head: u32 4 alone), then u32 area
    length and per element u32 size and its bytes."""
    if not p:
        return b'', []  # neither head nor elements
    total, n = struct.unpack_from('<II', p, 0)
    if total != len(p) - 4:
        return None
    has_head = page in RECORD_PAGES or page in WRITE_ONLY_PAGES or page in (505, 503, 519)
    head = p[8:8 + n] if has_head else b''
    pos = 8 + (n if has_head else 0)
    elements = []
    if pos < len(p):
        area = struct.unpack_from('<I', p, pos)[0]
        pos += 4
        if area != len(p) - pos:
            return None
        while pos < len(p):
            size = struct.unpack_from('<I', p, pos)[0]
            elements.append(p[pos + 4:pos + 4 + size])
            pos += 4 + size
    return head, elements


def answer(conn, h, payload, page_reply):
    """Answers a configuration request; False when it is not one of these pages."""
    pages = conn.cfg.pages
    main, page = h['main'], h['sub']
    if main == 211 and (page in RECORD_PAGES or page in LIST_PAGES):
        if page == 505 and pages.users is None:
            return False  # the login's plain users page
        pages.log({'op': 'query', 'page': page, 'request': payload.hex()})
        if page in conn.cfg.refuse_page:
            conn.reply(h, ack=2)
        elif page in RECORD_PAGES:
            record = pages.records[page]
            pages.log({'op': 'serve', 'page': page, 'head': record.hex(), 'elements': []})
            conn.reply(h, page_reply(record))
        else:
            head, elements = pages.serve_list(page)
            conn.reply(h, page_reply(head or struct.pack('<I', 4), elements))
        return True
    if main == 216 and (page in RECORD_PAGES or page in LIST_PAGES or page in WRITE_ONLY_PAGES):
        parsed = parse_write(page, payload)
        if parsed is None:
            conn.reply(h, ack=3)
            return True
        head, elements = parsed
        pages.log({'op': 'write', 'page': page, 'head': head.hex(), 'elements': [e.hex() for e in elements]})
        result = pages.write_answer(page)
        if result == 1:
            if page in RECORD_PAGES:
                pages.records[page] = head
            elif page in (516, 587):
                pass  # one channel per write
            elif page in LIST_PAGES and page != 505:
                pages.lists[page] = elements
                if page == 519:
                    pages.record_head = head
        conn.reply(h, ack=ANSWER_ACK[result])
        return True
    if main == 101:
        mt.log(conn.cfg, {'task': 'ptz', 'command': page, 'record': payload.hex()})
        conn.reply(h, ack=ANSWER_ACK[conn.cfg.ptz_answer])
        return True
    if main in (303, 309):
        mt.log(conn.cfg, {'task': 'test', 'code': main, 'request': payload.hex()})
        if main == 303:
            conn.reply(h)
        else:
            conn.tasks.append(asyncio.ensure_future(format_reports(conn, h, payload)))
        return True
    if main == 111 and page == 101 and pages.recordings is not None:
        # The query as ZVNet sends it: u32 channel, begin, end, i32 record type, ...
        pages.log({'op': 'query', 'page': 111, 'request': payload.hex()})
        if pages.recordings == 'refuse':
            conn.reply(h, ack=50)
        else:
            conn.reply(h, b''.join(recording_item(r) for r in pages.recordings))
        return True
    if main == 310 and page == 0:
        pages.log({'op': 'query', 'page': 310, 'request': payload.hex()})
        if conn.cfg.fail_search:
            conn.reply(h, ack=1)
            return True
        pages.log({'op': 'serve', 'page': 310, 'head': '', 'elements': [e.hex() for e in pages.found]})
        conn.reply(h, b''.join(pages.found))
        return True
    return False


async def format_reports(conn, h, payload):
    """Disk number, progress, status: one progress report, then the chosen end."""
    mask = struct.unpack_from('<I', payload, 0)[0] if len(payload) >= 4 else 0
    disk = (mask & -mask).bit_length() - 1 if mask else 0
    conn.reply(h, bytes([disk, 50, 1]))
    await conn.w.drain()
    await asyncio.sleep(0.05)
    outcome = conn.cfg.format_outcome
    if outcome == 'done':
        conn.reply(h, bytes([disk, 100, 0]))
    elif outcome == 'failed':
        conn.reply(h, bytes([disk, 0, 2]))
    elif outcome == 'nodata':
        conn.reply(h)
    elif outcome == 'drop':
        conn.w.close()
        return
    await conn.w.drain()


def add_options(ap):
    ap.add_argument('--param-pages', default='')
    ap.add_argument('--write-answer', action='append', default=[])
    ap.add_argument('--short-page', action='append', default=[])
    ap.add_argument('--fail-search', action='store_true')
    ap.add_argument('--ptz-answer', type=int, default=1, choices=(0, 1, 2))
    ap.add_argument('--format-outcome', default='done', choices=('done', 'failed', 'nodata', 'silent', 'drop'))


def setup(cfg):
    cfg.pages = Pages(cfg)
