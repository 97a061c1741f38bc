"""Device information and device reports of the fake ZV device, packed from the
record tables of the device's reports (little-endian, offsets as the device sends them).

  device_info(cfg)           the 1232-byte device information record of the login
  answer(cfg, main, sub)     [(sub, payload), ...] the device sends for a request:
                             890/611 the channel status reply, 890/610 the all-status
                             reply, 1207/S the pushed report S (main 891)
"""
import struct

DEV_INFO_SIZE = 1232
SLOT_SIZE = 312
REPORT_SIZE = 616
ALL_STATUS_SIZE = 2220


def add_options(ap):
    ap.add_argument('--dev-type', type=int, default=None, help='device type of the device information record')
    ap.add_argument('--channels', type=int, default=4)
    ap.add_argument('--analog', type=int, default=0)
    ap.add_argument('--alarm-chns', action='store_true', help='set "GetAlarmChns"')
    ap.add_argument('--page-control', type=int, default=0)
    ap.add_argument('--fast-kind', type=int, default=0, help='fast-playback kind byte (0, 1 or 2)')
    ap.add_argument('--control-bit2', type=int, default=0, help='"ControlBit2" word (bit 1: reverse playback)')


def put_text(b, at, width, text):
    raw = text.encode()[:width]
    b[at:at + len(raw)] = raw


def device_info(cfg):
    d = bytearray(DEV_INFO_SIZE)
    d[0:4] = b'DEV1'
    d[5] = cfg.dev_type & 0x0F  # device type: bits 40..43 of the first word
    d[6:8] = b'ZV'
    put_text(d, 8, 36, 'V9.1.0')
    put_text(d, 44, 36, 'Fake NVR')
    put_text(d, 80, 36, '00:11:22:33:44:55')
    struct.pack_into('<I', d, 116, 7)
    d[166] = cfg.channels
    d[245] = cfg.analog
    if cfg.alarm_chns:
        d[247] |= 0x04
    put_text(d, 248, 34, 'ZV1234ABCD')
    d[234] = 52
    struct.pack_into('<I', d, 416, cfg.page_control)
    d[282] = getattr(cfg, 'fast_kind', 0)
    struct.pack_into('<I', d, 500, getattr(cfg, 'control_bit2', 0))
    put_text(d, 588, 36, 'NVR-16')
    # the serial number fills its whole field, without a NUL
    d[624:720] = b'S' * 96
    return bytes(d)


def channel_status(cfg):
    out = bytearray()
    for c in range(cfg.channels):
        r = bytearray(SLOT_SIZE)
        struct.pack_into('<I', r, 0, SLOT_SIZE)
        f = 8  # the fields follow the 8-byte head
        put_text(r, f + 8, 20, 'cam%d' % c)
        r[f + 28] = 2 if c != 1 else 0       # CurChnState: channel 1 has no camera
        r[f + 33] = 0                        # VLossState
        r[f + 37] = cfg.channels
        struct.pack_into('<I', r, f + 44, 0x3)  # Abilities: main and sub stream
        out += r
    return bytes(out)


def all_status(cfg):
    a = bytearray(ALL_STATUS_SIZE)
    struct.pack_into('<HBBBBB', a, 0, 2026, 12, 15, 10, 20, 30)
    struct.pack_into('<I', a, 20, 0x1)     # MotionStatus: channel 0
    a[36] = 0                              # HddStatus of disk 0: not healthy
    a[300 + 2] = 1                         # RecordAllStatus: channel 2 records
    return bytes(a)


def report_record(channel_mask, status_mask):
    r = bytearray(REPORT_SIZE)
    struct.pack_into('<II', r, 0, channel_mask, status_mask)
    struct.pack_into('<HBBBBB', r, 8, 2026, 12, 15, 10, 20, 30)
    return r


def answer(cfg, main, sub):
    if main == 890 and sub == 611:
        return [(611, channel_status(cfg))]
    if main == 890 and sub == 610:
        return [(610, all_status(cfg))]
    if main == 1207:
        if sub in (191, 192, 187):          # motion, input, PIR on channel 1
            return [(sub, bytes(report_record(0x2, 0x1)))]
        if sub == 189:                      # video loss: channel 0 changed and lost
            return [(189, bytes(report_record(0x1, 0x1)))]
        if sub == 287:
            return [(287, b'{"alarm":"json"}')]
    return []
