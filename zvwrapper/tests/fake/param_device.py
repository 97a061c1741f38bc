"""The fake ZV device of zvnet/tests/fake/zv_fake_device.py (login with --dev-type,
channel status, reports), with the wrapper's per-channel parameter pages: stream
encoding 570, 571, 572, 704, 815; alarm inputs 518 (531 on device type 4) and 808;
motion 516 and PIR 723; channel OSD 573. Records are packed with struct from the
device's byte tables (little-endian); bytes the tables do not name hold a pattern,
so a test sees that a write carried them back unchanged.

Queries (main 211, default page 217) answer every channel's record, or, when the
channel selection names one channel, that channel's record alone. Writes (main 216)
are decoded field by field and, when applied, become the page's content.

Options:
  --alarm-out N       "AlarmOutNum" of the device information (byte 169)
  --video-format N    "VideoFormat" (byte 167)
  --mb-row R[,R...]   MbRow of the motion and PIR records, by channel (last repeats)
  --page-refuse T          queries of type T answered with status 50
  --page-refuse-default T  default-page queries of type T answered with status 50
  --page-fail T            queries of type T answered with status 1
  --page-records T=N       type T has N records (default: the channel count)
  --page-short T=B         records of type T are sent with only their first B bytes
  --page-sub-mask T=M      a one-channel query of T answers a record whose channel mask is M
  --page-write-answer T=A[,A...]  answers to the successive writes of T: 1 applied,
                      2 refused (status 50), 0 failed (status 1); the last repeats
  --wizard JSON       the start-up wizard record (page 720) as {key: value} of its byte table
  --log FILE          JSON lines with "task": "page":
      {"op": "serve", "page", "default", "channel", "records": [hex], "expect": answer}
      {"op": "write", "page", "records": [hex], "fields": [decoded record]}
    "expect" is the page's JSON answer as the byte tables give it.
The pages of the whole device carry one fixed record and no list: the start-up wizard 720
(query and write; --page-refuse 720 refuses both), the factory-settings restore 521 and the
Dropbox token 828 (writes); each write is logged with its fields decoded from the byte table.
The device log (main 328) is job_tasks.py's, with its --log-records.
"""
import asyncio
import json
import os
import signal
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'zvnet', 'tests', 'fake'))
import zv_fake_device as zfd  # noqa: E402
import requests_table as rt  # noqa: E402
import media_tasks as mt  # noqa: E402
import job_tasks as jt  # noqa: E402
import transfer_tasks as tt  # noqa: E402
import reports  # noqa: E402
import zvproto as z  # noqa: E402

# ---- byte tables: (JSON key, offset, struct format) ----
ENCODE = [('BitRateMode', 8, 'B'), ('Bitrate', 9, 'B'), ('CustomBitrate', 10, 'H'), ('BitrateType', 12, 'B'),
          ('VideoQuality', 13, 'B'), ('AudioSwitch', 14, 'B'), ('Num', 15, 'B'), ('IFrameInterval', 16, 'B'),
          ('Fps', 17, 'B'), ('ResolutionsetIndex', 18, 'B'), ('HaveAudio', 19, 'B'), ('VideoSwitch', 116, 'B'),
          ('AudioEncType', 117, 'B'), ('VideoEncType', 118, 'B'), ('ProfileLevel', 119, 'B'),
          ('UsedEncType', 120, 'B'), ('AMRSwitch', 121, 'B'), ('SoleResolutionMode', 122, 'B')]
ABILITY = [('FrameRateMin', 0, 'B'), ('FrameRateMax', 1, 'B'), ('ResolutionWidth', 4, 'H'),
           ('ResolutionHight', 6, 'H'), ('BitrateRange', 8, 'I')]
COMMON_ANSWER = ['BitRateMode', 'CustomBitrate', 'Bitrate', 'VideoQuality', 'Fps', 'AudioSwitch',
                 'ResolutionsetIndex', 'Num', 'HaveAudio', 'BitrateType', 'VideoEncType', 'UsedEncType',
                 'ProfileLevel', 'IFrameInterval']
ALARM_IO = [('StructSize', 0, 'I'), ('IoAlarmSet', 8, 'B'), ('AlarmOut', 9, 'B'), ('AlarmOutTime', 10, 'B'),
            ('BuzzerMooTime', 11, 'B'), ('RecordChannel', 12, 'I'), ('RecordDelayTime', 16, 'B'),
            ('ShowMessage', 17, 'B'), ('SendEmail', 18, 'B'), ('FullScreen', 19, 'B'), ('Record', 36, 'B'),
            ('AlarmIO', 37, 'B'), ('FtpLink', 38, 'B'), ('c2CloudNotify', 39, 'B'), ('PushSwitch', 72, 'B'),
            ('sendToFTP', 73, 'B'), ('FtpVideoLink', 74, 'B'), ('CloudPicUpload', 75, 'B'),
            ('CloudVideoUpload', 76, 'B'), ('FTPUpload', 77, 'B')]
NEW_IO_BLOCK = [('IoAlarmSet', 0), ('AlarmOutTime', 1), ('BuzzerMooTime', 2), ('RecordDelayTime', 3),
                ('Record', 4), ('LinkFlag', 5), ('AlarmOut', 136)]
NEW_IO_ROWS = [('AlarmLinkPtzEnable', 464, 32), ('LinkagePtzPresetIndex', 560, 256),
               ('LinkagePtzPatrolIndex', 1328, 256), ('LinkagePtzPatternIndex', 2096, 256),
               ('LinkagePtzMode', 2864, 256)]
DETECT = [('Sensitivity', 8, 'B'), ('ChnSwitch', 9, 'B'), ('SendEmail', 10, 'B'), ('BuzzerMooTime', 11, 'B'),
          ('RecordChannel', 12, 'I'), ('RecordDelayTime', 16, 'B'), ('Record', 17, 'B'), ('ShowMessage', 18, 'B'),
          ('FullScreen', 19, 'B'), ('MbRow', 52, 'B'), ('MbCol', 53, 'B'), ('AlarmOut', 54, 'B'),
          ('AlarmOutTime', 55, 'B'), ('FtpLink', 272, 'B'), ('PushSwitch', 273, 'B'),
          ('WirelessAlarmSensor', 274, 'B'), ('LlluminationRing', 275, 'B'), ('AudioAlert', 276, 'B'),
          ('AudioSelect', 277, 'B'), ('AlarmDurationTime', 278, 'B'), ('CloudNotify', 279, 'B')]
MOTION_TAIL = [('Pirflag', 280), ('SensitivityExNight', 281), ('onlySDexit', 282), ('sendToFTP', 283),
               ('LightLinkage', 284), ('LoudSpeaker', 285), ('Distance', 286), ('PageBit', 287),
               ('FtpVideoLink', 288), ('CloudPicUpload', 289), ('CloudVideoUpload', 290), ('FTPUpload', 291)]
PIR_TAIL = [('PIRFlag', 280), ('LightLinkage', 283), ('LoudSpeaker', 284), ('FtpVideoLink', 285),
            ('CloudPicUpload', 286), ('CloudVideoUpload', 287)]
OSD_WORDS = [('ChnNamePos_X', 8, 'H'), ('ChnNamePos_Y', 10, 'H'), ('DateTimePos_X', 12, 'H'),
             ('DateTimePos_Y', 14, 'H'), ('ChnNamePosX2', 200, 'H'), ('ChnNamePosY2', 202, 'H'),
             ('WaterMaskPosX', 204, 'H'), ('WaterMaskPosY', 206, 'H'), ('MulitRowOsdPosX', 256, 'I'),
             ('MulitRowOsdPosY', 260, 'I')]
OSD_BYTES = [('ChnNameFlag', 56), ('PreviewTimeFlag', 57), ('FlickerCtrl', 59), ('DisplayRule', 60),
             ('Covert', 61), ('Transparent', 62), ('RecTimeFlag', 63), ('AHD_QESwitch', 64), ('NewNameFlag', 65),
             ('ChnName2Enable', 66), ('NewOsdLenEnable', 67), ('NewChNameStrlen', 68), ('ShowLiveFpsFlag', 70),
             ('signalStrength', 71), ('ShowChnNameFlag2', 208), ('ShowMulitRowOsdEnable', 968),
             ('ShowMulitRowOsdFlag', 969), ('TypeAlignment', 970), ('WaterMark', 971), ('FontSize', 972)]
OSD_TEXTS = [('ChnName', 16, 40), ('NewChName', 72, 128), ('ChnName2', 216, 40)]

SIZES = {570: 132, 571: 132, 572: 132, 815: 132, 704: 160, 518: 136, 531: 136, 808: 3632, 516: 440, 723: 472,
         573: 1696}
MASKED = (516, 723, 573)  # records with a channel mask at offset 4
ANSWER_ACK = {1: 0, 2: 50, 0: 1}


def u(b, at, fmt):
    return struct.unpack_from('<' + fmt, b, at)[0]


def patterned(size, seed):
    return bytearray((i * 29 + seed * 13 + 5) & 0xFF for i in range(size))


def text_of(b, at, width):
    raw = bytes(b[at:at + width])
    return raw.split(b'\0', 1)[0].decode('latin-1')


# ---- record packing ----
def make_record(page, i, cfg):
    size = SIZES[page]
    b = patterned(size, page * 3 + i)
    struct.pack_into('<I', b, 0, size)
    if page in MASKED:
        struct.pack_into('<I', b, 4, 1 << (i % 32))
    if page in (516, 723):
        rows = cfg.mb_row
        b[52] = rows[min(i, len(rows) - 1)]
    if page == 704:
        # a non-negative area: the set reads its members as unsigned
        struct.pack_into('<6h', b, 8, 1920, 1080, 10 + i, 20, 640, 360)
    if page == 573:
        for key, at, width in OSD_TEXTS:
            value = ('%s-%d' % (key, i)).encode()
            b[at:at + width] = value + bytes(width - len(value))
        if i == 1:
            b[16:56] = b'N' * 40  # a name that fills its field, no zero byte
        for r in range(11):
            value = b'row%d-%d' % (r, i)
            b[264 + 64 * r:328 + 64 * r] = value + bytes(64 - len(value))
        for r in range(9):
            value = b'second%d-%d' % (r, i)
            b[976 + 64 * r:1040 + 64 * r] = value + bytes(64 - len(value))
    return bytes(b)


# ---- what the page answers, from the byte tables ----
def encode_json(b, base, keys):
    o = {k: u(b, base + at, f) for k, at, f in ENCODE if k in keys}
    o['UseJPEG'] = b[base + 123] & 1
    o['HideEncType'] = (b[base + 123] >> 1) & 1
    for k, at, f in ABILITY:
        o[k] = [{'item': u(b, base + 20 + 12 * e + at, f)} for e in range(8)]
    return o


def encode_keys(page):
    if page in (570, 815):
        return COMMON_ANSWER + ['AMRSwitch', 'SoleResolutionMode']
    if page == 571:
        return COMMON_ANSWER + ['VideoSwitch']
    return COMMON_ANSWER + ['AudioEncType', 'VideoSwitch']


def detect_json(b, i, page, cfg):
    o = {'ch': i}
    for k, at, f in DETECT:
        o[k] = u(b, at, f)
    for k, at in (MOTION_TAIL if page == 516 else PIR_TAIL):
        o[k] = b[at]
    o['RegionSetting'] = list(b[20:52])
    if cfg.alarm_out > 0:
        o['AlarmOutManager'] = list(b[56:56 + min(cfg.alarm_out, 16)])
    o['BlockRegion'] = list(b[72:272])
    o['RectRegion'] = {'MotionNum': list(b[72:76]),
                       'Rect': [dict(zip('xywh', struct.unpack_from('<4h', b, 76 + 8 * m))) for m in range(4)],
                       'Sensitivities': list(b[108:112])}
    o['RecordChannel_EX'] = list(struct.unpack_from('<8I', b, 312))
    o['AlarmOutManagerEx'] = [list(b[344 + 32 * j:376 + 32 * j]) for j in range(3)]
    if page == 723:
        o['DetectArea'] = [dict(zip('xy', struct.unpack_from('<2H', b, 440 + 4 * n))) for n in range(8)]
    return o


def osd_json(b, i):
    o = {'ch': i}
    for k, at, f in OSD_WORDS:
        o[k] = u(b, at, f)
    for k, at in OSD_BYTES:
        o[k] = b[at]
    o['TimeMode'] = b[58] & 0x0F
    o['DateMode'] = b[58] >> 4
    for k, at, width in OSD_TEXTS:
        o[k] = text_of(b, at, width)
    o['MulitRowOsdContent'] = [text_of(b, 264 + 64 * r, 64) for r in range(11)]
    o['MulitRowOsdContent2'] = [text_of(b, 976 + 64 * r, 64) for r in range(9)]
    o['ColorArr'] = [list(b[1552 + 4 * c:1556 + 4 * c]) for c in range(4)]
    return o


def record_json(page, b, i, cfg):
    if page in (570, 571, 572, 815):
        o = encode_json(b, 0, encode_keys(page))
        if page == 572:
            o['TvSystem'] = cfg.video_format
    elif page == 704:
        o = encode_json(b, 20, encode_keys(572))
        o.update(TvSystem=cfg.video_format, areaSwitch=b[152], res_w=u(b, 8, 'h'), res_h=u(b, 10, 'h'),
                 rect=dict(zip('xywh', struct.unpack_from('<4h', b, 12))))
    elif page in (518, 531):
        o = {k: u(b, at, f) for k, at, f in ALARM_IO}
        o['RecordChannel_EX'] = list(struct.unpack_from('<8I', b, 40))
        if cfg.alarm_out > 1:
            o['AlarmOutManager'] = list(b[20:20 + min(cfg.alarm_out, 16)])
    elif page in (516, 723):
        return detect_json(b, i, page, cfg)
    elif page == 573:
        return osd_json(b, i)
    else:
        return {}
    o['ch'] = i
    return o


def new_io_json(b, k):
    blk = 8 + 152 * k
    o = {key: b[blk + at] for key, at in NEW_IO_BLOCK}
    o['RecordChannel'] = list(b[blk + 8:blk + 40])
    o['AlarmOutManager'] = [list(b[blk + 40 + 32 * j:blk + 72 + 32 * j]) for j in range(3)]
    for key, at, width in NEW_IO_ROWS:
        o[key] = list(b[at + width * k:at + width * (k + 1)])
    return o


def page_answer(page, records, cfg):
    if page == 808:
        n = len(records)
        return [new_io_json(records[p % n], p // n) for p in range(3 * n)]
    return [record_json(page, r, i, cfg) for i, r in enumerate(records)]


# ---- the pages on the wire ----
def int_map(items):
    out = {}
    for item in items:
        k, v = item.split('=')
        out[int(k)] = v
    return out


class Pages:
    def __init__(self, cfg):
        self.cfg = cfg
        counts = {p: int(n) for p, n in int_map(cfg.page_records).items()}
        self.records = {p: [make_record(p, i, cfg) for i in range(counts.get(p, cfg.channels))] for p in SIZES}
        self.short = {p: int(n) for p, n in int_map(cfg.page_short).items()}
        self.sub_mask = {p: int(m) for p, m in int_map(cfg.page_sub_mask).items()}
        self.answers = {p: [int(a) for a in s.split(',')] for p, s in int_map(cfg.page_write_answer).items()}
        self.writes = {}

    def log(self, entry):
        entry['task'] = 'page'
        mt.log(self.cfg, entry)

    def write_answer(self, page):
        seq = self.answers.get(page, [1])
        n = self.writes.get(page, 0)
        self.writes[page] = n + 1
        return seq[min(n, len(seq) - 1)]


def selected_channels(payload):
    """The request: u32 36, then the 36-byte selection (u32 36, 8 u32 channel words)."""
    words = struct.unpack_from('<8I', payload, 8)
    return [c for c in range(256) if words[c // 32] >> (c % 32) & 1]


def is_selection(payload):
    return len(payload) == 40 and struct.unpack_from('<II', payload, 0) == (36, 36)


def reply_list(elements):
    items = b''.join(struct.pack('<I', len(e)) + e for e in elements)
    body = struct.pack('<I', 4) + struct.pack('<I', len(items)) + items
    return struct.pack('<I', len(body)) + body


def parse_write(p):
    """u32 total, the empty fixed record (u32 4), u32 list length, per record u32 size
    and its bytes; None when the lengths do not add up."""
    if len(p) < 8:
        return None if p else []
    total, fixed = struct.unpack_from('<II', p, 0)
    if total != len(p) - 4 or fixed != 4:
        return None
    if len(p) == 8:
        return []
    area = struct.unpack_from('<I', p, 8)[0]
    pos = 12
    if area != len(p) - pos:
        return None
    out = []
    while pos < len(p):
        size = struct.unpack_from('<I', p, pos)[0]
        out.append(p[pos + 4:pos + 4 + size])
        pos += 4 + size
    return out if pos == len(p) else None


def answer(conn, h, payload):
    cfg = conn.cfg
    pages = cfg.param_pages
    main, page = h['main'], h['sub']
    if page not in SIZES:
        return False
    if main in (211, 217) and is_selection(payload):
        default = main == 217
        if page in cfg.page_fail:
            conn.reply(h, ack=1)
            return True
        if page in cfg.page_refuse or (default and page in cfg.page_refuse_default):
            conn.reply(h, ack=50)
            return True
        records = pages.records[page]
        chosen = selected_channels(payload)
        channel = None
        if len(chosen) == 1:
            channel = chosen[0]
            one = bytearray(records[channel]) if channel < len(records) else bytearray(make_record(page, channel, cfg))
            if page in pages.sub_mask:
                struct.pack_into('<I', one, 4, pages.sub_mask[page])
            records = [bytes(one)]
        sent = [shortened(r, pages.short[page]) for r in records] if page in pages.short else records
        widened = [r + bytes(SIZES[page] - len(r)) for r in sent]
        pages.log({'op': 'serve', 'page': page, 'default': default, 'channel': channel,
                   'records': [r.hex() for r in sent],
                   'expect': page_answer(page, [fill_size(page, r) for r in widened], cfg)})
        conn.reply(h, reply_list(sent))
        return True
    if main == 216:
        records = parse_write(payload)
        if records is None:
            conn.reply(h, ack=3)
            return True
        pages.log({'op': 'write', 'page': page, 'records': [r.hex() for r in records],
                   'fields': page_answer(page, records, cfg) if all(len(r) == SIZES[page] for r in records)
                   else None})
        result = pages.write_answer(page)
        if result == 1:
            pages.records[page] = records
        conn.reply(h, ack=ANSWER_ACK[result])
        return True
    return False


# ---- pages of the whole device: one fixed record, no list ----
WIZARD_SIZE, DEFAULTS_SIZE, DROPBOX_SIZE = 184, 24, 776
WIZARD = [('Year', 8, 'H'), ('Month', 10, 'B'), ('Day', 11, 'B'), ('Hour', 12, 'B'), ('Minute', 13, 'B'),
          ('Second', 14, 'B'), ('LanguageMask', 16, 'Q'), ('AreaMask', 24, 'Q'), ('selLanguage', 32, 'B'),
          ('selArea', 33, 'B'), ('TimeMode', 34, 'B'), ('TimeDisplayMode', 35, 'B'), ('DateMode', 36, 'B'),
          ('TimeZone', 37, 'B'), ('Frequency', 38, 'B'), ('NetworkTimeCheck', 39, 'B')]
WIZARD_TIME = ('Year', 'Month', 'Day', 'Hour', 'Minute', 'Second')
DEFAULT_FLAGS = ['DisplaySet_flag', 'RecordSet_flag', 'NetworkSet_flag', 'AlarmSet_flag', 'DeviceSet_flag',
                 'SystemSet_flag', 'AdvanceSet_flag', 'IntelligentSet_flag', 'Pairing_flag']
DEVICE_PAGES = {720: WIZARD_SIZE, 521: DEFAULTS_SIZE, 828: DROPBOX_SIZE}


def wizard_record(values):
    b = bytearray(WIZARD_SIZE)
    struct.pack_into('<I', b, 0, WIZARD_SIZE)
    for key, at, fmt in WIZARD:
        struct.pack_into('<' + fmt, b, at, values.get(key, 0))
    city = values.get('cityName', '').encode()[:127]
    b[56:56 + len(city)] = city
    return bytes(b)


def wizard_json(b):
    """The page's answer as the table gives it (cityName only when printable ASCII first)."""
    out = {k: u(b, at, f) for k, at, f in WIZARD if k not in WIZARD_TIME}
    city = b[56:184]
    out['cityName'] = city.split(b'\0')[0].decode('latin-1') if 0x20 <= city[0] <= 0x7E and 0 in city else ''
    out['time'] = {k: u(b, at, f) for k, at, f in WIZARD if k in WIZARD_TIME}
    return out


def device_fields(page, r):
    if page == 720:
        return wizard_json(r)
    if page == 521:
        return {k: r[4 + i] for i, k in enumerate(DEFAULT_FLAGS)} | {'zero': r[13:24] == bytes(11)}
    return {'token': r[8:264].split(b'\0')[0].decode('latin-1'), 'zero': r[264:776] == bytes(512)}


def answer_device_page(conn, h, payload):
    cfg, pages = conn.cfg, conn.cfg.param_pages
    main, page = h['main'], h['sub']
    if page not in DEVICE_PAGES:
        return False
    if main in (211, 217) and page == 720:
        if page in cfg.page_refuse:
            conn.reply(h, ack=50)
            return True
        record = wizard_record(json.loads(cfg.wizard) if cfg.wizard else {})
        pages.log({'op': 'serve', 'page': page, 'default': main == 217, 'request': bytes(payload).hex(),
                   'expect': wizard_json(record)})
        body = record + struct.pack('<I', 0)
        conn.reply(h, struct.pack('<I', len(body)) + body)
        return True
    if main == 216:
        p = bytes(payload)
        size = DEVICE_PAGES[page]
        # u32 total, the fixed record as a sized block (u32 its length, then the record, whose
        # own size word says the same), no list.
        ok = len(p) == 8 + size and struct.unpack_from('<III', p, 0) == (len(p) - 4, size, size)
        pages.log({'op': 'write', 'page': page, 'size': len(p), 'fields': device_fields(page, p[8:]) if ok else None})
        if not ok:
            conn.reply(h, ack=3)
        elif page in cfg.page_refuse:
            conn.reply(h, ack=50)
        else:
            conn.reply(h, ack=ANSWER_ACK[pages.write_answer(page)])
        return True
    return False


def shortened(r, n):
    """An older device's record: its first n bytes, its size word saying n."""
    b = bytearray(r[:n])
    struct.pack_into('<I', b, 0, n)
    return bytes(b)


def fill_size(page, r):
    """ZVNet writes the element size into a short record's size word."""
    b = bytearray(r)
    struct.pack_into('<I', b, 0, SIZES[page])
    return bytes(b)


class PageConn(zfd.Conn):
    def login_reply(self):
        d = bytearray(super().login_reply())
        d[167] = self.cfg.video_format
        d[169] = self.cfg.alarm_out
        return bytes(d)


_table_answer = rt.answer


async def answer_with_pages(conn, h, payload):
    if answer_device_page(conn, h, payload) or answer(conn, h, payload):
        return True
    return await _table_answer(conn, h, payload)


rt.answer = answer_with_pages


async def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument('--user', default='admin')
    ap.add_argument('--password', default='secret')
    ap.add_argument('--srp', type=int, default=4, choices=(0, 2, 4))
    ap.add_argument('--wire', type=int, default=1, choices=(0, 1))
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--mute', action='store_true')
    ap.add_argument('--lowercase-proof', action='store_true')
    mt.add_arguments(ap)
    jt.add_options(ap)
    reports.add_options(ap)
    tt.add_options(ap)
    ap.add_argument('--alarm-out', type=int, default=4)
    ap.add_argument('--video-format', type=int, default=1)
    ap.add_argument('--mb-row', default='22')
    ap.add_argument('--page-refuse', type=int, action='append', default=[])
    ap.add_argument('--page-refuse-default', type=int, action='append', default=[])
    ap.add_argument('--page-fail', type=int, action='append', default=[])
    ap.add_argument('--page-records', action='append', default=[])
    ap.add_argument('--page-short', action='append', default=[])
    ap.add_argument('--page-sub-mask', action='append', default=[])
    ap.add_argument('--page-write-answer', action='append', default=[])
    ap.add_argument('--wizard', default='')
    cfg = ap.parse_args()
    if not (cfg.host.startswith('127.') or cfg.host == '::1'):
        sys.exit('loopback only')
    if cfg.dev_type is None:
        cfg.dev_type = 6
    cfg.mb_row = [int(r) for r in cfg.mb_row.split(',')]
    cfg.param_pages = Pages(cfg)

    async def handle(reader, writer):
        try:
            await PageConn(cfg, reader, writer).run()
        except (asyncio.IncompleteReadError, ConnectionError, z.OpenError, struct.error):
            pass
        finally:
            writer.close()
            try:
                await writer.wait_closed()
            except (ConnectionError, OSError):
                pass

    server = await asyncio.start_server(handle, cfg.host, 0)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    async with server:
        await stop.wait()


if __name__ == '__main__':
    asyncio.run(main())
