#!/usr/bin/env python3
"""The configuration records as the device and the exported calls see them.

Typed from the record tables: each record is a list of fields with their JSON key,
width and kind; layouts follow natural alignment and every record's size is checked
against its table. The checker makes device replies, reads the record bytes our
mappings made of them by the tables' offsets, and judges the JSON we write back.

  record_checker.py cases FAMILY   lines "id type member prefill reply-hex"
  record_checker.py check FAMILY   reads "id bytes-hex json-hex", prints "OK id" or
                                   "FAIL id: why" per line
"""
import json
import os
import random
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'exchange'))
from body_oracle import judge  # noqa: E402  (one line, sorted members, strict types)

def get(value, key):
    if isinstance(key, str):
        return value.get(key) if isinstance(value, dict) else None
    return value[key] if isinstance(value, list) and key < len(value) else None


def wrap(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def as_int(v):
    if isinstance(v, bool):
        return int(v)
    if isinstance(v, int):
        return wrap(v, 32)
    if isinstance(v, float):
        return int(v) if -2147483649.0 < v < 2147483648.0 else -2147483648
    return 0


def as_bool(v):
    if isinstance(v, bool):
        return v
    if isinstance(v, (int, float)):
        return v != 0
    if isinstance(v, (str, list, dict)):
        return len(v) != 0
    return False


def as_text(v):  # the text of a value: a string, or "true"/"false" for a boolean
    if isinstance(v, bool):
        return 'true' if v else 'false'
    return v if isinstance(v, str) else ''


def scanf(text, fmt):
    """glibc's sscanf for the formats the records use: %d with widths, %llu."""
    out, i, j = [], 0, 0
    ws = ' \t\n\v\f\r'
    while j < len(fmt):
        c = fmt[j]
        if c == '%':
            m = re.match(r'0?(\d*)(ll)?([du])', fmt[j + 1:])
            j += 1 + len(m.group(0))
            width = int(m.group(1)) if m.group(1) else 1 << 30
            while i < len(text) and text[i] in ws:
                i += 1
            s, k = '', 0
            if i < len(text) and text[i] in '+-' and k < width:
                s, i, k = text[i], i + 1, k + 1
            digits = ''
            while i < len(text) and '0' <= text[i] <= '9' and k < width:
                digits, i, k = digits + text[i], i + 1, k + 1
            if not digits:
                return out
            n = int(s + digits)
            if m.group(3) == 'u':
                out.append(((1 << 64) - 1) if int(digits) >= (1 << 64) else n % (1 << 64))
            else:
                out.append(wrap(max(-(1 << 63), min((1 << 63) - 1, n)), 32))
        elif c in ws:
            while i < len(text) and text[i] in ws:
                i += 1
            j += 1
        else:
            if i >= len(text) or text[i] != c:
                return out
            i, j = i + 1, j + 1
    return out


def hex_text(v):  # "0x%08X" read: "0x", then up to 8 digits of either case
    if not isinstance(v, str) or not v.startswith('0x'):
        return None
    m = re.match(r'[ \t\n\v\f\r]*([+-]?)([0-9a-fA-F]{1,8})', v[2:])
    if not m or len(m.group(1)) + len(m.group(2)) > 8:
        return None
    n = int(m.group(2), 16)
    return (-n if m.group(1) == '-' else n) % (1 << 32)


def mode_text(v):  # "0x%x" over the text cut to 31 characters
    if not isinstance(v, str):
        return None
    m = re.match(r'0x([0-9a-fA-F]+)', v[:31])
    if not m:
        return None
    return min(int(m.group(1), 16), (1 << 64) - 1) & 0xFFFFFFFF


# Field kinds: size, alignment, read (value -> bytes into buf), write (bytes -> value), rand.

class Prim:
    def __init__(self, fmt):
        self.fmt = '<' + fmt
        self.size = self.align = struct.calcsize(self.fmt)

    def get(self, buf, off):
        return struct.unpack_from(self.fmt, buf, off)[0]

    def put(self, buf, off, v):
        struct.pack_into(self.fmt, buf, off, v)


class Int(Prim):
    def __init__(self, fmt='i'):
        super().__init__(fmt)
        self.bits = self.size * 8

    def read(self, v, buf, off):
        n = as_int(v) % (1 << self.bits)
        self.put(buf, off, wrap(n, self.bits) if self.fmt[1].islower() else n)

    def write(self, buf, off):
        return wrap(self.get(buf, off), self.bits)

    def rand(self, rng, buf, off):
        lo = -(1 << (self.bits - 1))
        n = rng.choice([0, 1, -1, rng.randint(-1000, 100000), rng.randint(lo, -lo - 1)])
        n %= 1 << self.bits
        self.put(buf, off, wrap(n, self.bits) if self.fmt[1].islower() else n)


class Bool(Prim):
    def __init__(self):
        super().__init__('B')

    def read(self, v, buf, off):
        self.put(buf, off, 1 if as_bool(v) else 0)

    def write(self, buf, off):
        return self.get(buf, off) != 0

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.randint(0, 1))


class Hex(Prim):
    def __init__(self, mode=False):
        super().__init__('I')
        self.mode = mode

    def read(self, v, buf, off):
        n = mode_text(v) if self.mode else hex_text(v)
        if n is not None:
            self.put(buf, off, n)

    def write(self, buf, off):
        return ('0x%08x' if self.mode else '0x%08X') % self.get(buf, off)

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([0, 3, 0xFFFFFFFF, rng.getrandbits(32)]))


class Enum(Prim):
    def __init__(self, rows):
        super().__init__('i')
        self.rows = rows

    def read(self, v, buf, off):
        n = self.rows[-1][1]
        if isinstance(v, str):
            for name, value in self.rows:
                if name.lower() == v.lower() and name.isascii() and v.isascii():
                    n = value
                    break
        self.put(buf, off, n)

    def write(self, buf, off):
        n = self.get(buf, off)
        return next((name for name, value in self.rows if value == n), self.rows[-1][0])

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([v for _, v in self.rows] + [rng.randint(-5, 40)]))


class Text:
    align = 1

    def __init__(self, n):
        self.size = n

    def read(self, v, buf, off):
        raw = v.encode('utf-8') if isinstance(v, str) else b''
        raw = raw.split(b'\0')[0][:self.size - 1]
        buf[off:off + len(raw) + 1] = raw + b'\0'

    def write(self, buf, off):
        return bytes(buf[off:off + self.size]).split(b'\0')[0].decode('utf-8')

    def rand(self, rng, buf, off):
        n = rng.randint(0, self.size - 1)
        buf[off:off + n + 1] = bytes(rng.randint(32, 126) for _ in range(n)) + b'\0'


class Time:
    """SDK_SYSTEM_TIME on the member's value; weekday and the eighth field not carried."""
    size, align = 32, 4
    fmt = '%04d-%02d-%02d %02d:%02d:%02d'
    slots = (0, 1, 2, 4, 5, 6)

    def read(self, v, buf, off):
        for slot, n in zip(self.slots, scanf(as_text(v), self.fmt)):
            struct.pack_into('<i', buf, off + 4 * slot, n)

    def write(self, buf, off):
        return self.fmt % tuple(struct.unpack_from('<i', buf, off + 4 * s)[0] for s in self.slots)

    def rand(self, rng, buf, off):
        vals = [rng.randint(2000, 2037), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 6),
                rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59), 0]
        struct.pack_into('<8i', buf, off, *vals)


class Section:
    """TimeSection: one text, written within 30 characters."""
    size, align = 28, 4
    fmt = '%d %02d:%02d:%02d-%02d:%02d:%02d'

    def read(self, v, buf, off):
        for slot, n in enumerate(scanf(as_text(v), self.fmt)):
            struct.pack_into('<i', buf, off + 4 * slot, n)

    def write(self, buf, off):
        return (self.fmt % struct.unpack_from('<7i', buf, off))[:30]

    def rand(self, rng, buf, off):
        if rng.random() < 0.1:
            vals = [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(7)]
        else:
            vals = [rng.randint(0, 1)] + [rng.randint(0, 24) if i % 3 == 0 else rng.randint(0, 59) for i in range(6)]
        struct.pack_into('<7i', buf, off, *vals)


class Array:
    def __init__(self, kind, n, null_test=None):
        self.kind, self.n, self.null_test = kind, n, null_test
        self.size, self.align = kind.size * n, kind.align

    def count(self, buf, off, v):
        return self.n

    def read(self, v, buf, off):
        for i in range(self.count(buf, off, v)):
            e = get(v, i)
            if self.null_test and e is None:
                continue
            self.kind.read(e, buf, off + i * self.kind.size)

    def write(self, buf, off):
        return [self.kind.write(buf, off + i * self.kind.size) for i in range(self.n)]

    def rand(self, rng, buf, off):
        for i in range(self.n):
            self.kind.rand(rng, buf, off + i * self.kind.size)


def All(kind, n=32):
    return Array(kind, n, null_test=True)


class Record:
    """Fields in memory order: (key, kind); key None is reserved bytes, a tuple a path."""

    def __init__(self, name, size, fields, readonly=False):
        self.name, self.fields, self.offsets = name, fields, []
        off, align = 0, 1
        for _, kind in fields:
            off = (off + kind.align - 1) // kind.align * kind.align
            self.offsets.append(off)
            off += kind.size
            align = max(align, kind.align)
        self.size = (off + align - 1) // align * align
        self.align = align
        if self.size != size:
            raise SystemExit('%s: %d bytes by its table, %d laid out' % (name, size, self.size))
        self.readonly = readonly

    def each(self):
        for (key, kind), off in zip(self.fields, self.offsets):
            if key is not None:
                yield (key if isinstance(key, tuple) else (key,)), kind, off

    def read(self, v, buf, off):
        for path, kind, o in self.each():
            m = v
            for k in path:
                m = get(m, k)
            kind.read(m, buf, off + o)

    def write(self, buf, off):
        fields = list(self.each())
        if len(fields) == 1 and fields[0][0] == ():
            return fields[0][1].write(buf, off + fields[0][2])
        out = [] if all(isinstance(p[0], int) for p, _, _ in fields) else {}
        for path, kind, o in fields:
            node = out
            for k in path[:-1]:
                node = node.setdefault(k, {})
            if isinstance(node, list):
                node.append(kind.write(buf, off + o))
            else:
                node[path[-1]] = kind.write(buf, off + o)
        return out

    def rand(self, rng, buf, off):
        for _, kind, o in self.each():
            kind.rand(rng, buf, off + o)


def pad(n):
    return (None, Text(n))


I32, I16, I8, U64 = Int('i'), Int('h'), Int('b'), Int('Q')
BOOL, HEX, MODE, TIME, SECTION = Bool(), Hex(), Hex(mode=True), Time(), Section()


class Decimal64(Prim):  # "%llu" text; read from the text cut to 63 characters
    def __init__(self):
        super().__init__('Q')

    def read(self, v, buf, off):
        got = scanf(v[:63] if isinstance(v, str) else '', '%llu')
        if got:
            self.put(buf, off, got[0])

    def write(self, buf, off):
        return '%d' % self.get(buf, off)

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([0, (1 << 64) - 1, rng.getrandbits(64)]))


WEEK_SECTIONS = Array(Array(SECTION, 6), 7)
WEEK_MASKS = Array(Array(HEX, 6), 7)

# Vocabularies, in the tables' row order.
PTZ_LINK = [('None', 0), ('Preset', 1), ('Tour', 2), ('Pattern', 3)]
SENSOR = [('NC', 0), ('NO', 1)]
ALARM_OUT_TYPE = [('AUTO', 0), ('MANUAL', 1), ('CLOSE', 2)]
ALARM_OUT_STATUS = [('OPEN', 0), ('CLOSE', 1)]
RECORD_MODE = [('ClosedRecord', 0), ('ManualRecord', 1), ('ConfigRecord', 2)]
SNAP_MODE = [('ClosedSnap', 0), ('ManualSnap', 1), ('ConfigSnap', 2)]
STREAM_TYPE = [('MainStream', 0), ('ExtraStream2', 1), ('ExtraStream3', 2), ('ExtraStream4', 3), ('JPEGStream', 4)]
CAMERA_STYLE = [('typedefault', 0), ('type1', 1), ('type2', 2)]
COMPRESSION = [('MPEG4', 0), ('MPEG2', 2), ('MPEG1', 3), ('MJPG', 5), ('H.263', 4), ('H.264', 7), ('H.265', 8),
               ('H.265+', 9)]
RESOLUTION = [(n, i) for i, n in enumerate(
    'D1 HD1 BCIF CIF QCIF VGA QVGA SVCD QQVGA ND1 650TVL 720P 1_3M UXGA 1080P WUXGA 2_5M 3M 5M 1080N 4M 6M 8M '
    '12M 4K 720N WSVGA'.split())]
BITRATE = [('CBR', 0), ('VBR', 1), ('MBR', 2)]
AUDIO_ENC = [(n, i + 1) for i, n in enumerate(
    'G729_8KBIT G726_16KBIT G726_24KBIT G726_32KBIT G726_40KBIT PCM_8TO16BIT PCM_ALAW PCM_ULAW ADPCM8K16BIT '
    'ADPCM16K16BIT G711_ALAW MPEG2_LAYER1 AMR8K16BIT G711_ULAW IMA_ADPCM_8K16BIT'.split())]
TRANS_MODE = [('MultiReplay', 1), ('NarrowBand', 2)]
PROFILE = [('baseline', 0), ('mainprofile', 1), ('highprofile', 2)]
TEXT_ENC = [('GB2312', 0), ('Unicode', 1), ('UTF-8', 2)]

# ---- The event handler and alarm records.
PTZ_LINK_ENTRY = Record('PtzLink', 8, [(0, Enum(PTZ_LINK)), (1, I32)])
EVENT_HANDLER = Record('EventHandler', 1552, [
    ('RecordMask', HEX), ('RecordLatch', I32), ('TourMask', HEX), ('SnapShotMask', HEX), ('AlarmOutMask', HEX),
    ('MatrixMask', HEX), ('EventLatch', I32), ('AlarmOutLatch', I32), ('PtzLink', Array(PTZ_LINK_ENTRY, 32)),
    ('TimeSection', WEEK_SECTIONS)] + [(k, BOOL) for k in (
        'RecordEnable', 'TourEnable', 'SnapEnable', 'AlarmOutEnable', 'PtzEnable', 'TipEnable', 'MailEnable',
        'MessageEnable', 'BeepEnable', 'VoiceEnable', 'FTPEnable', 'MatrixEnable', 'LogEnable', 'MsgtoNetEnable',
        'ShowInfo')] + [
    ('ShowInfoMask', HEX), ('AlarmInfo', Text(64)), ('ShortMsgEnable', BOOL), ('MultimediaMsgEnable', BOOL)])
VIDEO_LOSS = Record('SDK_VIDEOLOSSCONFIG', 1556, [('Enable', BOOL), ('EventHandler', EVENT_HANDLER)])
NET_ALARM = Record('SDK_NETALARMCONFIG', 1556, [('Enable', BOOL), ('EventHandler', EVENT_HANDLER)])
MOTION = Record('SDK_MOTIONCONFIG', 1688, [('Enable', BOOL), ('Level', I32), ('Region', Array(HEX, 32)),
                                           ('EventHandler', EVENT_HANDLER)])
BLIND = Record('SDK_BLINDDETECTCONFIG', 1560, [('Enable', BOOL), ('Level', I32), ('EventHandler', EVENT_HANDLER)])
IPC_ALARM = Record('SDK_ALARM_IPCCONFIG', 1560, [('Enable', BOOL), ('SensorType', Enum(SENSOR)),
                                                 ('EventHandler', EVENT_HANDLER)])
LOW_SPACE = Record('SDK_StorageLowSpaceConfig', 1576, [
    ('Enable', BOOL), ('LowerLimit', I32), ('EventHandler', EVENT_HANDLER), ('RecordTimeEnable', BOOL),
    ('RecordTime', I32), ('LowerLimitSpace', I32), ('EnableType', I32)])
ALARM_OUT = Record('AlarmOutConfig', 8, [('AlarmOutType', Enum(ALARM_OUT_TYPE)),
                                         ('AlarmOutStatus', Enum(ALARM_OUT_STATUS))])


def all_record(name, size, kind, null_test=True, n=32):
    return Record(name, size, [((), Array(kind, n, null_test))])


# ---- Overlays, colours, names and the recording plan.
WIDGET = Record('VideoWidget', 28, [('FrontColor', HEX), ('BackColor', HEX), ('RelativePos', Array(I32, 4)),
                                    ('PreviewBlend', BOOL), ('EncodeBlend', BOOL)])
WIDGET_CONFIG = Record('VideoWidgetConfig', 360, [
    ('Covers', Array(WIDGET, 8)), ('ChannelTitleAttribute', WIDGET), ('TimeTitleAttribute', WIDGET),
    (('ChannelTitle', 'Name'), Text(64)), (('ChannelTitle', 'SerialNo'), Decimal64()), ('CoversNum', I32)])
COLOR_PARAM = Record('VideoColorParam', 44, [(k, I32) for k in (
    'Brightness', 'Contrast', 'Saturation', 'Hue', 'Gain', 'Whitebalance', 'Acutance', 'Gamma', 'BlcLevel',
    'GammaMode', 'SceneMode')])
COLOR_SECTION = Record('VideoColorSection', 76, [('TimeSection', SECTION), ('VideoColorParam', COLOR_PARAM),
                                                 ('Enable', I32)])
VIDEO_COLOR = Record('SDK_CONFIG_VIDEOCOLOR', 152, [((), Array(COLOR_SECTION, 2))])
COLOR_CUSTOM_ENTRY = Record('VideoColorCustomEntry', 48, [(k, I32) for k in (
    'BrightnessRef', 'ContrastRef', 'ContrastThRef', 'ContrastSlopeRef', 'DarkBlfRef', 'DarkNfRef', 'DarkEcPthRef',
    'DarkEcMthRef', 'DarkDcRef', 'CbGain', 'CrGain')] + [pad(4)])
COLOR_CUSTOM = Record('VIDEOCOLOR_PARAM_CUSTOM', 160, [
    ('VideoColorCustom', Array(COLOR_CUSTOM_ENTRY, 3)), ('Saturation', I32), ('Gain', I32), ('Acutance', I32),
    ('AeWight', I32)])
RECORD_PLAN = Record('SDK_RECORDCONFIG', 1360, [
    ('PreRecord', I32), ('Redundancy', BOOL), ('PacketLength', I32), ('RecordMode', Enum(RECORD_MODE)),
    ('TimeSection', WEEK_SECTIONS), ('Mask', WEEK_MASKS)])

# ---- Abilities.
SYSTEM_GROUPS = [
    ('EncodeFunction', 'DoubleStream CombineStream SnapStream WaterMark IFrameRange LowBitRate'),
    ('AlarmFunction', 'MotionDetect BlindDetect LossDetect AlarmConfig NetAlarm NetIpConflict NetAbort '
                      'StorageNotExist StorageLowSpace StorageFailure VideoAnalyze NetAbortExtend IPCAlarm'),
    ('NetServerFunction', 'NetIPFilter NetDHCP NetDDNS NetEmail NetMutliCast NetNTP NetPPPoE NetDNS NetARSP Net3G '
                          'NetMobile NetUPNP NetFTP NetWifi NetAlarmCenter NetPlatMega NetPlatXingWang NetPlatShiSou '
                          'NetPlatVVEye NetRTSP NetPhoneShortMsg NetPhoneMultimediaMsg NetDAS NetLocalSdkPlatform '
                          'NetGodEyeAlarm NetNat NetVPN NetKeyboard NetSPVMN NetPMS NetKaiCong MACProtocol '
                          'QDHeartBeat MonitorPlatform NetAnJuP2P NetTUTKIOTC NetBaiduCloud NetMobileWatch NetBjlThy '
                          'NetOpenVPN NATProtocol PlatFormGBeyes NetDataLink NetWifiMode NetIPv6 NetPMSV2 Net4G'),
    ('PreviewFunction', 'Tour GUISet'),
    ('CommFunction', 'CommRS485 CommRS232'),
    ('InputMethod', 'NoSupportChinese'),
    ('TipShow', 'NoBeepTipShow NoFTPTipShow NoEmailTipShow'),
    ('MobileDVR', 'StatusExchange DelaySet CarPlateSet GpsTiming DVRBootType'),
    ('OtherFunction', 'DownLoadPause USBsupportRecord SDsupportRecord SupportOnvifClient SupportNetLocalSearch '
                      'SupportMaxPlayback SupportNVR SupportC7Platform SupportMailTest SupportOSDInfo HideDigital '
                      'NotSupportAH NotSupportAV SupportBT NotSupportTalk AlterDigitalName SupportShowConnectStatus '
                      'SupportPlayBackExactSeek TitleAndStateUpload NOHDDRECORD MusicFilePlay SupportSetDigIP '
                      'SupportShowProductType SupportCamareStyle Supportonviftitle SupportDimenCode '
                      'ShowFalseCheckTime SupportTimeZone ShowAlarmLevelRegion SupportPOS HddLowSpaceUseMB '
                      'SupportCustomOemInfo SupportDigitalEncode SupportResumePtzState SupportSnapCfg '
                      'SupportAbnormitySendMail SupportDigitalPre SupportWriteLog SuppportChangeOnvifPort '
                      'SupportCommDataUpload SupportTextPassword SupportCloudUpgrade SupportUserProgram '
                      'SupportModifyFrontcfg SupportFTPTest SupportPtzIdleState SupportImpRecord '
                      'SupportCameraMotorCtrl SupportEncodeAddBeep SupportFishEye SupportSPVMNNasServer '
                      'SupportSmallChnTitleFont SupportRTSPClient SupportCfgCloudupgrade SupportStorageFailReboot '
                      'SupportSplitControl'),
]
SYSTEM_FUNCTION = Record('SystemFunction', 135, [((g, f), BOOL) for g, fs in SYSTEM_GROUPS for f in fs.split()],
                         readonly=True)
STORAGE_POSITION = Record('StoragePositionConfig', 4, [(k, BOOL) for k in ('SATA', 'USB', 'SD', 'DVD')])
RECORD_STORAGE = Record('RecordStorageInfo', 140, [
    ('bStart', HEX), ('BeginTime', TIME), ('EndTime', TIME), ('StorageCapacity', HEX), ('UseCapacity', HEX),
    pad(64)], readonly=True)
ENCODE_INFO = Record('EncodeInfoEntry', 20, [('Enable', BOOL), ('StreamType', Enum(STREAM_TYPE)),
                                              ('HaveAudio', BOOL), ('CompressionMask', HEX),
                                              ('ResolutionMask', HEX)])


class EncodeInfos(Array):
    """Entries beyond the device's array are switched off; "Compression" fills each first."""

    def __init__(self):
        super().__init__(ENCODE_INFO, 5)

    def read(self, v, buf, off):
        for k in range(5):
            if isinstance(v, list) and len(v) > k:
                ENCODE_INFO.read(v[k], buf, off + 20 * k)
            else:
                buf[off + 20 * k] = 0


class EncodeAbility(Record):
    def __init__(self):
        super().__init__('EncodeAbility', 3028, [
            ('MaxEncodePower', I32), ('ChannelMaxSetSync', I32), ('MaxEncodePowerPerChannel', Array(HEX, 32)),
            ('ImageSizePerChannel', Array(HEX, 32)), ('ExImageSizePerChannel', Array(HEX, 32)),
            ('EncodeInfo', EncodeInfos()), ('CombEncodeInfo', EncodeInfos()), ('MaxBitrate', I32),
            ('ExImageSizePerChannelEx', Array(Array(HEX, 19), 32))], readonly=True)

    def read(self, v, buf, off):
        for k in range(5):
            HEX.read(get(v, 'Compression'), buf, off + 392 + 12 + 20 * k)
            HEX.read(get(v, 'Compression'), buf, off + 492 + 12 + 20 * k)
        super().read(v, buf, off)

    def write(self, buf, off):
        out = super().write(buf, off)
        out['Compression'] = HEX.write(buf, off + 492 + 12 + 80)
        return out


class Counted(Array):
    """An array carried as far as the count field before it says, bounded by the capacity."""

    def __init__(self, kind, n, count_off):
        super().__init__(kind, n)
        self.count_off = count_off  # from the array's own offset

    def count(self, buf, off, v=None):
        return max(0, min(self.n, struct.unpack_from('<i', buf, off + self.count_off)[0]))

    def write(self, buf, off):  # nothing carried leaves the member null
        return [self.kind.write(buf, off + i * self.kind.size) for i in range(self.count(buf, off))] or None


CAMERA_ABILITY = Record('CameraAbility', 176, [
    ('Count', I32), ('Speeds', Counted(HEX, 16, -4)), ('Status', I32), ('ElecLevel', I32), ('Luminance', I32),
    ('Version', Text(96))], readonly=True)
ANALYZE_ABILITY = Record('AnalyzeAbility', 32, [(k + f, HEX) for f in ('PEA', 'OSC', 'AVD', 'CPC')
                                                for k in ('Intel', 'Algorithm')], readonly=True)
SINGLE_ABILITIES = [
    Record('BlindDetectFunction', 4, [('BlindCoverNum', I32)], readonly=True),
    Record('MotionDetectFunction', 8, [('GridRow', I32), ('GridColumn', I32)], readonly=True),
    Record('NetOrderFunction', 1, [('NetOrder', BOOL)], readonly=True),
    Record('CarStatusNum', 4, [('CarStatusNum', I32)], readonly=True),
    Record('EncStaticParamAbility', 4, [('EncStaticParam', HEX)], readonly=True),
    Record('PTZControlAbility', 4, [('PTZPositon', HEX)], readonly=True),
    Record('AbilityMask', 4, [('AbilityPram', HEX)], readonly=True),
    Record('DecodeDeleyTimePrame', 28, [('DecodeDeleyTime', Array(HEX, 7))], readonly=True),
]

# ---- Analysis rules.
POINT = Record('AnalysePoint', 4, [('x', I16), ('y', I16)])
LINE = Record('AnalyseLine', 8, [('StartPt', POINT), ('EndPt', POINT)])
POLYGON = Record('AnalysePolygon', 36, [('PointNum', I32), ('Points', Array(POINT, 8))])
PERIMETER = Record('PerimeterRule', 68, [
    ('TypeLimit', I32), ('TypeHuman', I32), ('TypeVehicle', I32), ('Mode', I32),
    ('LimitPara', Record('PerimeterLimitPara', 52, [
        ('MinDist', I32), ('MinTime', I32), ('DirectionLimit', I32), ('ForbiddenDirection', I32),
        ('Boundary', POLYGON)]))])
TRIP_WIRE = Record('TripWire', 20, [('Valid', I32), ('IsDoubleDir', I32), ('ForbiddenDir', I32), ('Line', LINE)])
TRIP_RULE = Record('TripWireRule', 180, [
    ('TypeLimit', I32), ('TypeHuman', I32), ('TypeVehicle', I32), ('TripWire', Array(TRIP_WIRE, 8)),
    ('Limit', Record('TripWireLimit', 8, [('MinDist', I32), ('MinTime', I32)]))])
PEA = Record('PEARule', 268, [('ShowTrack', I32), ('ShowRule', I32), ('Level', I32), ('PerimeterEnable', I32),
                              ('PerimeterRule', PERIMETER), ('TripWireEnable', I32), ('TripWireRule', TRIP_RULE)])
OSC_REGION = Record('OSCRegion', 40, [('Valid', I32), ('PointNu', I32), ('Points', Array(POINT, 8))])
OSC_SPECIAL = Record('OSCSpecialRegion', 180, [('Valid', I32), ('Name', Text(16)), ('OscRg', OSC_REGION),
                                               ('SubRgA', OSC_REGION), ('SubRgB', OSC_REGION),
                                               ('SubRgC', OSC_REGION)])
OSC_OBJECT = Record('OSCObjectRule', 740, [
    ('SceneType', I32), ('CameraType', I32), ('SpclRgs', Array(OSC_SPECIAL, 4)),
    ('OscPara', Record('OSCPara', 12, [('TimeMin', I32), ('SizeMin', I32), ('SizeMax', I32)]))])
OSC = Record('OSCRule', 2244, [('ShowTrack', I32), ('ShowRule', I32), ('Level', I32), ('AbandumEnable', I32),
                               ('AbandumRule', OSC_OBJECT), ('StolenEnable', I32), ('StolenRule', OSC_OBJECT),
                               ('NoParkingEnable', I32), ('NoParkingRule', OSC_OBJECT)])
AVD = Record('AVDRule', 40, [(k, I32) for k in (
    'Level', 'tBrightAbnmlEnable', 'ClarityEnable', 'NoiseEnable', 'ColorEnable', 'FreezeEnable', 'NosignalEnable',
    'ChangeEnable', 'InterfereEnable', 'PtzLoseCtlEnable')])
CPC = Record('CPCRule', 40, [('Points', Array(POINT, 4)), ('Sizemin', I32), ('Sizemax', I32), ('Countmax', I32),
                             ('Sensitivity', I32), ('Flag', HEX), ('EnterDirection', I32)])
ANALYSE = Record('SDK_ANALYSECONFIG', 4152, [
    ('Enable', BOOL), ('ModuleType', I32), ('EventHandler', EVENT_HANDLER),
    ('RuleConfig', Record('RuleConfig', 2592, [('PEARule', PEA), ('OSCRule', OSC), ('AVDRule', AVD),
                                               ('CPCRule', CPC)]))])
CPC_ITEM = Record('CPCDataItem', 76, [('channel', I32), ('startTime', TIME), ('endTime', TIME), ('inNum', I32),
                                      ('outNum', I32)])
CPC_DATA = Record('CPCDataAll', 38916, [('ItemNum', I32), ('CPCData', Counted(CPC_ITEM, 512, -4))],
                  readonly=True)


# ---- Camera parameters.
class DetectTime:
    """Two packed words (hour 27-31, minute 21-26, second 15-20) as one text."""
    size, align = 8, 4
    fmt = '%d:%d:%d-%d:%d:%d'

    def read(self, v, buf, off):
        got = scanf(v if isinstance(v, str) else '', self.fmt)
        if len(got) != 6:
            return
        for w in range(2):
            h, m, s = got[3 * w:3 * w + 3]
            old = struct.unpack_from('<I', buf, off + 4 * w)[0]
            word = (old & 0x7FFF) | ((h & 0x1F) << 27) | ((m & 0x3F) << 21) | ((s & 0x3F) << 15)
            struct.pack_into('<I', buf, off + 4 * w, word)

    def write(self, buf, off):
        a, b = struct.unpack_from('<2I', buf, off)
        return self.fmt % (a >> 27, (a >> 21) & 63, (a >> 15) & 63, b >> 27, (b >> 21) & 63, (b >> 15) & 63)

    def rand(self, rng, buf, off):
        struct.pack_into('<2I', buf, off, rng.getrandbits(32), rng.getrandbits(32))


GAIN = Record('GainParam', 8, [('Gain', I32), ('AutoGain', I32)])
CAMERA_PARAM = Record('SDK_CameraParam', 152, [
    ('WhiteBalance', MODE), ('DayNightColor', MODE), ('ElecLevel', I32), ('ApertureMode', MODE), ('BLCMode', MODE),
    ('ExposureParam', Record('ExposureParam', 12, [('Level', I32), ('LeastTime', MODE), ('MostTime', MODE)])),
    pad(4), ('GainParam', GAIN), ('PictureFlip', MODE), ('PictureMirror', MODE), ('RejectFlicker', MODE),
    ('EsShutter', MODE), ('IRCUTMode', I32), ('DncThr', I32), ('AeSensitivity', I32), ('Day_nfLevel', I32),
    ('Night_nfLevel', I32), ('IrcutSwap', I32), pad(4), ('PwdFreq1', I32), ('WDR', I32), ('WDRLevel', I32),
    ('LensCorrection', I32), ('HCL', I32), ('TRCutLevel', I32), ('IRLevel', I32), ('InfraredDetectMode', I32),
    ('Detecttime', DetectTime()), ('photoresistorLevel', I32), ('IrCToBlackTime', I32), ('IrTime', I32),
    ('InfraredLamp', I32), ('IRDayTONigLevel', I32), ('LedControl', I32)])
CAMERA_PARAM_EX = Record('SDK_CameraParamEx', 264, [
    ('BroadTrends', GAIN), ('Style', Enum(CAMERA_STYLE)), ('ExposureTime', I32), ('Dis', I32), ('Ldc', I32),
    ('AeMeansure', I32), ('LowLuxMode', I32), ('CorridorMode', I32), ('LightRestrainLevel', I32), pad(224)])

# ---- Encoding and audio formats.
MEDIA = Record('MediaFormat', 80, [
    (('Video', 'Compression'), Enum(COMPRESSION)), (('Video', 'Resolution'), Enum(RESOLUTION)),
    (('Video', 'BitRateControl'), Enum(BITRATE))] + [(('Video', k), I32) for k in (
        'Quality', 'FPS', 'BitRate', 'GOP', 'Profile', 'PicLevel', 'CaptureVencType', 'PicWidth', 'PicHeight')] + [
    (('Audio', k), I32) for k in ('BitRate', 'SampleRate', 'MaxVolume', 'MicLine', 'AencType', 'VolumeIn',
                                  'VolumeOut')] + [('VideoEnable', BOOL), ('AudioEnable', BOOL)])
ENCODE = Record('CONFIG_ENCODE', 720, [('MainFormat', Array(MEDIA, 3)), ('ExtraFormat', Array(MEDIA, 3)),
                                       ('SnapFormat', Array(MEDIA, 3))])
SIMPLIFY = Record('SimplifyEncodeConfig', 160, [('MainFormat', MEDIA), ('ExtraFormat', MEDIA)])
COMB_MODE = Record('CombEncodeModeAll', 8, [((), Array(Record('CombEncodeMode', 4, [
    (('EncodeParm', 'TransMode'), Enum(TRANS_MODE))]), 2))])
AUDIO_IN = Record('AudioInFormat', 16, [('BitRate', I32), ('SampleRate', I32), ('SampleBit', I32),
                                        ('EncodeType', Enum(AUDIO_ENC))])

# ---- Snapshots, OSD, digital capabilities, static parameters, decoder delay.
SNAPSHOT = Record('SDK_SnapshotConfig', 1356, [
    ('PreSnap', I32), ('Redundancy', BOOL), ('SnapMode', Enum(SNAP_MODE)), ('TimeSection', WEEK_SECTIONS),
    ('Mask', WEEK_MASKS)])
OSD_INFO = Record('OSDInfoConfig', 412, [('OSDInfoWidget', WIDGET), ('Info', Array(Text(64), 6))])
OSD_ALL = Record('OSDInfoConfigAll', 13188, [('OSDInfo', All(OSD_INFO)), ('strEnc', Enum(TEXT_ENC))])
CAP_NAMES = 'D1 960H 720P 1080P CIF HD1 Play DigiTal 960P 3M 5M WUXGA 1080N 4M 720N WSVGA'.split()
CAP_ENTRY = Record('HVRCap', 64, [('DigitalCap%sChn' % n, I8) for n in CAP_NAMES] + [pad(16)] +
                   [('AnalogCap%sChn' % n, I8) for n in CAP_NAMES] + [pad(16)])
DIGITAL_REAL = Record('DigitalRealAbility', 2088, [('nHVRCap', I32), ('curMode', I32), ('Hide', Array(BOOL, 32)),
                                                   ('HVRCap', Array(CAP_ENTRY, 32))])
STATIC_PARAM = Record('EncodeStaticParam', 24, [('Profile', Enum(PROFILE)), pad(4), pad(16)])
STATIC_PARAM_ALL = Record('EncodeStaticParamAll', 768, [((), Array(Record('EncodeStaticParamNumbers', 24, [
    ('Profile', I32), ('Level', I32), pad(16)]), 32))])
STATIC_PARAM_V2 = Record('EncodeStaticParamV2', 20, [('Profile', Enum(PROFILE)), pad(16)])
DECODE_PARAM = Record('DecodeParam', 128, [((), Array(Record('Delay', 4, [('deleyTimeMs', I32)]), 32))])


# ---- Records no command reaches.
class SearchType(Prim):
    """1 is "ByTime", anything else "ByCard"; read back as 1 for "ByTime" and 2 otherwise."""

    def __init__(self):
        super().__init__('i')

    def read(self, v, buf, off):
        self.put(buf, off, 1 if v == 'ByTime' else 2)

    def write(self, buf, off):
        return 'ByTime' if self.get(buf, off) == 1 else 'ByCard'

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([1, 2, 0, 7]))


class Margin(Int):
    """Limited to 0..100 in the record before it is carried."""

    def write(self, buf, off):
        return max(0, min(100, super().write(buf, off)))


class MemberAll(Array):
    """Channel i is the object under a member of element i; a null one keeps its channel."""

    def __init__(self, kind, member, n=32):
        super().__init__(kind, n)
        self.member = member

    def read(self, v, buf, off):
        for i in range(self.n):
            e = get(get(v, i), self.member)
            if e is not None:
                self.kind.read(e, buf, off + i * self.kind.size)

    def write(self, buf, off):
        return [{self.member: self.kind.write(buf, off + i * self.kind.size)} for i in range(self.n)]


CHANNEL_MODE = Record('ChannelModeEntry', 8, [('Mode', Enum([('Simulate', 0), ('Digit', 1)])), ('Channel', I32)])
PLAY = Record('PlayConfig', 144, [('Channels', I32), ('Volume', Array(I32, 32)), ('SearchType', SearchType()),
                                  ('Continue', BOOL), ('PlayMode', I32)])
TOUR_PLAN = Record('TourPlanEntry', 76, [('Enable', BOOL), ('Interval', I32),
                                        ('Type', Enum([('Monitor', 0), ('Alarm', 1), ('Montion', 2)])),
                                        ('Mask', Array(HEX, 15)), ('Return', BOOL)])
TOUR_PLANS = Record('TourPlanConfig', 228, [((), Array(TOUR_PLAN, 3))])
TV_ADJUST = Record('TVAdjustConfig', 44, [('BlackMargin', Array(I32, 4)), ('Margin', Array(Margin(), 4)),
                                          ('Brightness', I32), ('Contrast', I32), ('AntiDither', I32)])
VO_COLOR = Record('VoColorAdjustConfig', 56, [((), All(Record('VoColorAdjustEntry', 28, [
    ('DBrightness', I32), ('DContrast', I32), ('DSaturation', I32), ('DHue', I32), pad(12)]), 2))])
ENABLE_LEVEL_ALL = Record('ChannelEnableLevelAll', 384, [((), All(Record('ChannelEnableLevel', 12, [
    ('enable', BOOL), ('level', I32), pad(4)])))])
OVERTURN = Record('OverturnConfig', 4, [(k, BOOL) for k in ('UDDireOverturn', 'LRDireOverturn', 'UDRestOverturn',
                                                            'LRRestOverturn')])
APP_SCENE = Record('AppSceneConfig', 8, [('AppType', I32), ('Secene', I32)])
UNREACHED_ABILITIES = [
    Record('EncodeChannelDisplay', 4, [('displayChanelMask', HEX)]),
    Record('BrowserLanguageConfig', 4, [('BrowserLanguageType', I32)]),
    Record('OemCorrespondentConfig', 16, [(k, HEX) for k in ('typeMask', 'oemID', 'oemProduct', 'oemSerial')]),
    Record('AHDEncodeLAbility', 4, [('AHDLMask', HEX)]),
    Record('NetConnectAbility', 16, [(k, I32) for k in ('CurTcpNum', 'MaxTcpNum', 'CurNatNum', 'MaxNatNum')]),
]
CPC_LINK = Record('CPCLinkConfig', 32, [('NoteTime', I32), ('CPCInfo', WIDGET)])
CPC_LINKS = Record('CPCLinkConfigAll', 1024, [((), MemberAll(CPC_LINK, 'CPCLink'))])
SIMPLE_MEDIA = Record('SimpleMediaFormat', 52, [
    (('Video', 'Compression'), Enum(COMPRESSION)), (('Video', 'Resolution'), Enum(RESOLUTION)),
    (('Video', 'BitRateControl'), Enum(BITRATE))] + [(('Video', k), I32) for k in ('Quality', 'FPS', 'GOP',
                                                                                   'BitRate')] +
    [pad(20), ('VideoEnable', BOOL), ('AudioEnable', BOOL)])

RULE_POINT = Record('RulePoint', 4, [('x', I16), ('y', I16)])
SHOW_STR_ALL = Record('ShowStrConfigAll', 1024, [((), All(Record('ShowStrConfig', 32, [('ShowStr', Text(32))])))])
IDLE_ALL = Record('IdleStateConfigAll', 512, [((), All(Record('IdleStateConfig', 16, [
    ('bEnable', BOOL), ('iTime', I32), ('iIdleState', I32), ('iId', I32)])))])
MODULE_TYPE = Record('ModuleTypeConfig', 8, [('Enable', BOOL), ('ModuleType', I32)])
PERIMETER_CONFIG = Record('PerimeterRuleConfig', 44, [
    ('Mode', I32), (('LimitPara', 'MinDist'), I32), (('LimitPara', 'Boundary', 'PointNum'), I32),
    (('LimitPara', 'Boundary', 'Points'), Array(RULE_POINT, 8))])
TRIP_CONFIG = Record('TripWireRuleConfig', 132, [(('Limit', 'MinDist'), I32), ('TripWire', Array(Record(
    'TripWireConfig', 16, [('Valid', I32), ('IsDoubleDir', I32), (('Line', 'StartPt'), RULE_POINT),
                           (('Line', 'EndPt'), RULE_POINT)]), 8))])
PEA_CONFIG = Record('PEARuleConfig', 192, [('ShowTrack', I32), ('Level', I32), ('PerimeterEnable', I32),
                                           ('PerimeterRule', PERIMETER_CONFIG), ('TripWireEnable', I32),
                                           ('TripWireRule', TRIP_CONFIG)])
AVD_CONFIG = Record('AVDRuleConfig', 40, AVD.fields)
CPC_CONFIG = Record('CPCRuleConfig', 40, [('Points', Array(RULE_POINT, 4)), ('Sizemin', I32), ('Sizemax', I32),
                                          ('Countmax', I32), ('Sensitivity', I32), ('Flag', HEX),
                                          ('EnterDirection', I32)])

AUDIO_MODE_ALL = Record('AudioModeConfigAll', 512, [((), All(Record('AudioModeConfig', 16, [
    ('AudioMode', Enum([('Single', 0), ('Double', 1)])), ('LeftVolume', I32), ('RightVolume', I32), pad(4)])))])
CHANNEL_MASK = Record('ChannelMaskConfig', 4, [('ChannelMask', HEX)])
ALARM_INFO_ALL = Record('AlarmInfoWidgetConfigAll', 896, [((), All(Record('AlarmInfoWidgetConfig', 28, [
    ('AlarmInfo', WIDGET)])))])
TOUR_ALL = Record('TourConfigAll', 288, [((), All(Record('TourConfig', 72, [
    ('Type', Enum([('AsMain', 0), ('AsAux', 1)])), ('TourEnable', BOOL), ('Interval', I32),
    ('Mask', Array(HEX, 15))]), 4))])
CAR_GPS = Record('CarGPSDisplayConfig', 120, [(('CarInfoDisplay', 'CarInfoWidget'), WIDGET), pad(32),
                                              (('GPSDisplay', 'GPSWidget'), WIDGET), pad(32)])
OSD_OVERLAY = Record('OSDOverlayConfig', 20, [(k, I32) for k in ('Enable', 'Left', 'Top', 'FgTrans', 'BgTrans')])
ENABLE = Record('EnableConfig', 4, [('Enable', I32)])
RELATIVE_ALL = Record('RelativePosConfigAll', 4096, [((), Array(Record('RelativePosChannel', 128, [
    ('RelativePos', Array(Record('RelativePosRect', 16, [(k, I32) for k in ('Left', 'Top', 'Right', 'Bottom')]),
                          8))]), 32))])

MAX_RESOLUTION = Record('MaxResolutionList', 128, [('MaxResolution', Array(Enum(RESOLUTION), 32))])
CHANNEL_VALUES = Record('ChannelValueList', 128, [((), Array(I32, 32))])
TIME_SYN = Record('TimeSynList', 128, [((), Array(Record('TimeSyn', 4, [
    ('TimeSyn', Enum([('OFF', 0), ('UTC', 1), ('Local', 2), ('T&Z', 3)]))]), 32))])
SPLIT_DISPLAY = Record('SplitDisplayConfig', 1352, [
    ('FullScreen', BOOL), ('ChannelState', Array(BOOL, 64)),
    ('TopSeqCh', Array(Record('TopSeqCh', 8, [('Channel', I32), ('Position', I32)]), 64)),
    ('SplitChSeq', Array(I32, 64)), ('DecChSeq', Array(I32, 64)), ('DecChNorSeq', Array(I32, 64)),
    ('RegionIndex', I32)])


# ---- Fields by path ("EventHandler.PtzLink[3][0]", "Video/Compression" for a member path).
def resolve(record, path):
    kind, off = record, 0
    for part in re.findall(r'[^.\[\]]+|\[\d+\]', path):
        if part.startswith('['):
            i = int(part[1:-1])
            if isinstance(kind, Record):  # a record that is its array, or one of numbered members
                key, k, o = next(f for f in kind.each() if f[0] in ((), (i,)))
                kind, off = k, off + o
                if key == (i,):
                    continue
            kind, off = kind.kind, off + i * kind.kind.size
            continue
        for key, k, o in kind.each():
            if '/'.join(str(x) for x in key) == part:
                kind, off = k, off + o
                break
        else:
            raise KeyError(path)
    return kind, off


def value_at(record, buf, path):
    kind, off = resolve(record, path)
    if isinstance(kind, Prim) and not isinstance(kind, (Hex, Enum, Decimal64)) or isinstance(kind, (Hex, Enum)):
        return kind.get(buf, off)
    if isinstance(kind, Section):
        return struct.unpack_from('<7i', buf, off)
    return kind.write(buf, off)


class Case:
    def __init__(self, cid, record, ctype, member, body=None, raw=None, prefill=0, checks=(), random_of=None):
        self.id, self.record, self.ctype, self.member = cid, record, ctype, member
        self.prefill, self.checks = prefill, list(checks)
        if random_of is not None:
            buf = bytearray([prefill]) * record.size
            record.rand(random_of, buf, 0)
            body = record.write(buf, 0)
        self.raw = raw if raw is not None else json.dumps(body)
        self.body = json.loads(self.raw) if raw is None or raw.strip() else None

    def reply(self):
        m = json.dumps(self.member)
        return '{"Name":%s,"Ret":100,"SessionID":"0x00000001",%s:%s}' % (m, m, self.raw)

    def expected(self):
        buf = bytearray([self.prefill]) * self.record.size
        if self.body is None or isinstance(self.body, (dict, list)):
            if self.body is not None:
                self.record.read(self.body, buf, 0)
        return buf


def randoms(record, ctype, member, n, seed, prefill=0x5A):
    rng = random.Random(seed)
    return [Case('%s-random%d' % (ctype, i), record, ctype, member, prefill=prefill, random_of=rng) for i in range(n)]


def section_text(*f):
    return '%d %02d:%02d:%02d-%02d:%02d:%02d' % f


# ---- One table of cases per family; the edge cases of the record tables as rows.
def alarm_cases():
    zero_handler = {}
    c = []
    c += [Case('handler-zero-writes', VIDEO_LOSS, 'SDK_VIDEOLOSSCONFIG', 'Alarm.NetAbort',
               body={'Enable': True, 'EventHandler': zero_handler}, prefill=0,
               checks=[('EventHandler.RecordMask', 0), ('EventHandler.PtzLink[0][0]', 3),
                       ('Enable', 1)])]
    handler = {'RecordMask': '0x0000000f', 'RecordLatch': 10, 'PtzLink': [['preset', 5], ['Tour', 2]] + [7] * 30,
               'TimeSection': [[section_text(1, 8, 0, 0, 17, 30, 0), 12, '1 08:3']],
               'AlarmInfo': 'x' * 80, 'ShowInfoMask': 'FF', 'RecordEnable': 'yes', 'TourEnable': 0,
               'MultimediaMsgEnable': [1]}
    c += [Case('handler-edges', VIDEO_LOSS, 'SDK_VIDEOLOSSCONFIG', 'Storage.StorageFailure',
               body={'EventHandler': handler}, prefill=0x5A,
               checks=[('EventHandler.RecordMask', 15), ('EventHandler.RecordLatch', 10),
                       ('EventHandler.PtzLink[0][0]', 1), ('EventHandler.PtzLink[0][1]', 5),
                       ('EventHandler.PtzLink[2][0]', 3),
                       ('EventHandler.TimeSection[0][0]', (1, 8, 0, 0, 17, 30, 0)),
                       ('EventHandler.TimeSection[0][1]', (0x5A5A5A5A,) * 7),
                       ('EventHandler.TimeSection[0][2]', (1, 8, 3) + (0x5A5A5A5A,) * 4),
                       ('EventHandler.AlarmInfo', 'x' * 63), ('EventHandler.ShowInfoMask', 0x5A5A5A5A),
                       ('EventHandler.TourMask', 0x5A5A5A5A), ('EventHandler.AlarmOutLatch', 0),
                       ('EventHandler.RecordEnable', 1), ('EventHandler.TourEnable', 0),
                       ('EventHandler.MultimediaMsgEnable', 1), ('Enable', 0)])]
    # Out-of-range sections are written cut to 30 characters, never past the buffer.
    buf = bytearray(VIDEO_LOSS.size)
    struct.pack_into('<7i', buf, 4 + 288, -2147483648, -2147483648, -2147483648, -2147483648, -2147483648,
                     -2147483648, -2147483648)
    c += [Case('section-cut', VIDEO_LOSS, 'SDK_VIDEOLOSSCONFIG', 'Alarm.NetAbort', body=VIDEO_LOSS.write(buf, 0))]
    motion = [{'Enable': True, 'Level': 3, 'Region': ['0xFFFFFFFF'] * 32}] * 4
    c += [Case('motion-all-short', all_record('SDK_MOTIONCONFIG_ALL', 54016, MOTION), 'SDK_MOTIONCONFIG_ALL',
               'Detect.MotionDetect', body=motion, prefill=0x5A,
               checks=[('[3].Level', 3), ('[4].Level', 0x5A5A5A5A), ('[31].Enable', 0x5A)])]
    outs = [{'AlarmOutType': 'manual', 'AlarmOutStatus': 'OPEN'}] * 4
    c += [Case('alarm-out-short', all_record('AlarmOutConfigAll', 256, ALARM_OUT, null_test=False),
               'AlarmOutConfigAll', 'Alarm.AlarmOut', body=outs, prefill=0x5A,
               checks=[('[0].AlarmOutType', 1), ('[0].AlarmOutStatus', 0), ('[4].AlarmOutType', 2),
                       ('[31].AlarmOutStatus', 1)])]
    c += [Case('blind-null-element', all_record('SDK_BLINDDETECTCONFIG_ALL', 49920, BLIND),
               'SDK_BLINDDETECTCONFIG_ALL', 'Detect.BlindDetect', body=[None, {'Level': 2}], prefill=0x11,
               checks=[('[0].Level', 0x11111111), ('[1].Level', 2)])]
    c += [Case('number-body-untouched', MOTION, 'SDK_MOTIONCONFIG', 'Detect.MotionDetect.[1]', raw='12',
               prefill=0x33, checks=[('Level', 0x33333333)])]
    for rec, ctype, member in ((VIDEO_LOSS, 'SDK_VIDEOLOSSCONFIG', 'Alarm.NetIPConflict'),
                               (NET_ALARM, 'SDK_NETALARMCONFIG', 'Alarm.NetAlarm.[0]'),
                               (MOTION, 'SDK_MOTIONCONFIG', 'Detect.MotionDetect.[0]'),
                               (BLIND, 'SDK_BLINDDETECTCONFIG', 'Detect.BlindDetect.[0]'),
                               (IPC_ALARM, 'SDK_ALARM_IPCCONFIG', 'Alarm.IPCAlarm.[0]'),
                               (LOW_SPACE, 'SDK_StorageLowSpaceConfig', 'Storage.StorageLowSpace'),
                               (ALARM_OUT, 'AlarmOutConfig', 'Alarm.AlarmOut')):
        c += randoms(rec, ctype, member, 3, ctype)
    c += randoms(all_record('SDK_IPCAlarmConfigAll', 49920, IPC_ALARM), 'SDK_IPCAlarmConfigAll',
                 'Alarm.LocalAlarm', 1, 'ipc-all')
    c += randoms(all_record('SDK_NETALARMCONFIG_ALL', 49792, NET_ALARM), 'SDK_NETALARMCONFIG_ALL',
                 'Detect.LossDetect', 1, 'net-all')
    c += [Case('show-str-cut', SHOW_STR_ALL, 'ShowStrConfigAll', 'ShowStr', body=[None, {'ShowStr': 's' * 40}],
               prefill=0x41, checks=[('[0].ShowStr', 'A' * 32), ('[1].ShowStr', 's' * 31)])]
    for rec in (SHOW_STR_ALL, IDLE_ALL, MODULE_TYPE, PERIMETER_CONFIG, TRIP_CONFIG, PEA_CONFIG, AVD_CONFIG,
                CPC_CONFIG):
        c += randoms(rec, rec.name, 'Unreached', 2, rec.name)
    return c


def widget_cases():
    c = []
    w = {'Covers': [{'RelativePos': [10, 20, 300, 400], 'FrontColor': '0xff00ff00'}],
         'ChannelTitle': {'Name': 'n' * 70, 'SerialNo': '18446744073709551615'}, 'CoversNum': 1}
    c += [Case('widget-edges', all_record('VideoWidgetConfigAll', 11520, WIDGET_CONFIG), 'VideoWidgetConfigAll',
               'AVEnc.VideoWidget', body=[w, None, {'ChannelTitle': {'SerialNo': 'x12'}}], prefill=0x5A,
               checks=[('[0].Covers[0].RelativePos[2]', 300), ('[0].Covers[0].FrontColor', 0xFF00FF00),
                       ('[0].ChannelTitle/Name', 'n' * 63), ('[0].ChannelTitle/SerialNo', str((1 << 64) - 1)),
                       ('[1].CoversNum', 0x5A5A5A5A), ('[2].ChannelTitle/SerialNo', str(0x5A5A5A5A5A5A5A5A)),
                       ('[2].CoversNum', 0)])]
    c += [Case('record-short-mask', RECORD_PLAN, 'SDK_RECORDCONFIG', 'Record.[5]',
               body={'RecordMode': 'configrecord', 'Mask': [['0x1'] * 6] * 3}, prefill=0x5A,
               checks=[('RecordMode', 2), ('Mask[2][5]', 1), ('Mask[3][0]', 0x5A5A5A5A), ('PreRecord', 0)])]
    c += [Case('record-mode-unknown', RECORD_PLAN, 'SDK_RECORDCONFIG', 'Record.[0]', body={'RecordMode': 'x'},
               checks=[('RecordMode', 2)])]
    c += [Case('titles-short', Record('ChannelNameConfigAll', 2048, [((), Array(Text(64), 32))]),
               'ChannelNameConfigAll', 'ChannelTitle', body=['CAM%d' % i for i in range(8)], prefill=0x41,
               checks=[('[7]', 'CAM7'), ('[8]', '')])]
    c += [Case('color-one-section', all_record('SDK_VideoColorConfigAll', 4864, VIDEO_COLOR),
               'SDK_VideoColorConfigAll', 'AVEnc.VideoColor.[ff]', body=[[{'Enable': 1}]], prefill=0x5A,
               checks=[('[0][0].Enable', 1), ('[0][1].Enable', 0), ('[0][1].VideoColorParam.Hue', 0),
                       ('[1][0].Enable', 0x5A5A5A5A)])]
    for rec, ctype, member in ((WIDGET_CONFIG, None, None), (VIDEO_COLOR, 'SDK_CONFIG_VIDEOCOLOR', 'AVEnc.VideoColor.[0]'),
                               (COLOR_CUSTOM, 'VIDEOCOLOR_PARAM_CUSTOM', 'AVEnc.VideoColorCustom'),
                               (RECORD_PLAN, 'SDK_RECORDCONFIG', 'Record.[1]')):
        if ctype:
            c += randoms(rec, ctype, member, 3, ctype)
    c += randoms(all_record('VideoWidgetConfigAll', 11520, WIDGET_CONFIG), 'VideoWidgetConfigAll',
                 'AVEnc.VideoWidget', 2, 'widgets')
    c += randoms(all_record('SDK_RECORDCONFIG_ALL', 43520, RECORD_PLAN), 'SDK_RECORDCONFIG_ALL', 'Record', 1, 'rec')
    c += [Case('play-search-type', PLAY, 'PlayConfig', 'Play', body={'SearchType': 'bytime'},
               checks=[('SearchType', 2)])]
    c += [Case('tv-margin-limited', TV_ADJUST, 'TVAdjustConfig', 'TV', body={'Margin': [150, -3, 50]},
               checks=[('Margin[0]', 150), ('Margin[3]', 0)])]
    for rec in (CHANNEL_MODE, PLAY, TOUR_PLANS, TV_ADJUST, VO_COLOR):
        c += randoms(rec, rec.name, 'Unreached', 2, rec.name)
    return c


def ability_cases():
    c = []
    c += [Case('system-group-missing', SYSTEM_FUNCTION, 'SystemFunction', 'SystemFunction',
               body={'EncodeFunction': {'DoubleStream': True}, 'OtherFunction': {'SupportSplitControl': 1}},
               prefill=0x5A, checks=[('EncodeFunction/DoubleStream', 1), ('AlarmFunction/IPCAlarm', 0),
                                     ('OtherFunction/SupportSplitControl', 1)])]
    ea = EncodeAbility()
    body = {'Compression': '0x000000ff', 'EncodeInfo': [{'Enable': True, 'CompressionMask': '0x1'}, {}],
            'ExImageSizePerChannelEx': [['0x00000001'] * 32, ['0x2']]}
    c += [Case('encode-two-infos', ea, 'EncodeAbility', 'EncodeCapability', body=body, prefill=0x5A,
               checks=[('EncodeInfo[0].CompressionMask', 1), ('EncodeInfo[1].CompressionMask', 0xFF),
                       ('EncodeInfo[1].StreamType', 4), ('EncodeInfo[2].Enable', 0),
                       ('EncodeInfo[2].CompressionMask', 0xFF), ('EncodeInfo[2].StreamType', 0x5A5A5A5A),
                       ('CombEncodeInfo[4].CompressionMask', 0xFF), ('ExImageSizePerChannelEx[0][18]', 1),
                       ('ExImageSizePerChannelEx[1][0]', 2), ('ExImageSizePerChannelEx[1][1]', 0x5A5A5A5A)])]
    c += [Case('camera-count-20', CAMERA_ABILITY, 'CameraAbility', 'Camera',
               body={'Count': 20, 'Speeds': ['0x%x' % i for i in range(20)], 'Version': 'v' * 100}, prefill=0x5A,
               checks=[('Count', 20), ('Speeds[15]', 15), ('Version', 'v' * 95)])]
    c += [Case('camera-count-negative', CAMERA_ABILITY, 'CameraAbility', 'Camera',
               body={'Count': -3, 'Speeds': ['0x1']}, prefill=0x5A, checks=[('Speeds[0]', 0x5A5A5A5A)])]
    c += [Case('hex-lower-and-decimal', STORAGE_POSITION, 'StoragePositionConfig', 'Storage.StoragePosition',
               body={'SATA': 1, 'USB': '', 'SD': 'x', 'DVD': {}})]
    c += [Case('ability-hex', SINGLE_ABILITIES[4], 'EncStaticParamAbility', 'EncStaticParam',
               body={'EncStaticParam': '0xabcdef01'}, checks=[('EncStaticParam', 0xABCDEF01)])]
    c += [Case('ability-decimal-kept', SINGLE_ABILITIES[5], 'PTZControlAbility', 'PTZcontrol',
               body={'PTZPositon': '255'}, prefill=0x5A, checks=[('PTZPositon', 0x5A5A5A5A)])]
    c += [Case('storage-info', RECORD_STORAGE, 'RecordStorageInfo', 'OPNetSerach',
               body={'bStart': '0x1', 'BeginTime': '2020-01-02 03:04:05', 'EndTime': 5}, prefill=0x5A,
               checks=[('BeginTime', '2020-01-02 03:04:05'), ('StorageCapacity', 0x5A5A5A5A)])]
    for rec in SINGLE_ABILITIES + [ANALYZE_ABILITY, CAMERA_ABILITY, SYSTEM_FUNCTION, STORAGE_POSITION,
                                   RECORD_STORAGE]:
        c += randoms(rec, rec.name, 'Ability', 2, rec.name)
    c += randoms(ea, 'EncodeAbility', 'EncodeCapability', 2, 'ea')
    for rec in UNREACHED_ABILITIES:
        c += randoms(rec, rec.name, 'Unreached', 2, rec.name)
    return c


def analysis_cases():
    c = []
    body = {'Enable': True, 'RuleConfig': {
        'PEARule': {'PerimeterRule': {'LimitPara': {'Boundary': {'PointNum': 3, 'Points': [{'x': -1, 'y': 70000}]}}}},
        'OSCRule': {'AbandumRule': {'OscPara': {'TimeMin': 9}, 'SpclRgs': [{'Name': 'n' * 20}]}},
        'CPCRule': {'Flag': '0x10', 'Points': [{'x': 5}] * 4}}}
    c += [Case('analyse-edges', ANALYSE, 'SDK_ANALYSECONFIG', 'Detect.Analyze.[0]', body=body, prefill=0x5A,
               checks=[('RuleConfig.PEARule.PerimeterRule.LimitPara.Boundary.Points[0].x', -1),
                       ('RuleConfig.PEARule.PerimeterRule.LimitPara.Boundary.Points[0].y', 70000 - 65536),
                       ('RuleConfig.PEARule.PerimeterRule.LimitPara.Boundary.Points[4].x', 0),
                       ('RuleConfig.OSCRule.AbandumRule.OscPara.TimeMin', 9),
                       ('RuleConfig.OSCRule.AbandumRule.OscPara.SizeMin', 0),
                       ('RuleConfig.OSCRule.AbandumRule.SpclRgs[0].Name', 'n' * 15),
                       ('RuleConfig.CPCRule.Flag', 16), ('EventHandler.RecordMask', 0x5A5A5A5A)])]
    c += [Case('analyse-all-null-5', all_record('SDK_ANALYSECONFIG_ALL', 132864, ANALYSE), 'SDK_ANALYSECONFIG_ALL',
               'Detect.Analyze', body=[{'ModuleType': 1}] * 5 + [None, {'ModuleType': 2}], prefill=0x5A,
               checks=[('[4].ModuleType', 1), ('[5].ModuleType', 0x5A5A5A5A), ('[6].ModuleType', 2),
                       ('[7].ModuleType', 0x5A5A5A5A)])]
    items = [{'channel': i, 'inNum': 1, 'startTime': '2021-01-01 00:00:00'} for i in range(600)]
    items[1] = {'channel': 1}
    c += [Case('cpc-600', CPC_DATA, 'CPCDataAll', 'OPCPCData', body={'ItemNum': 600, 'CPCData': items},
               prefill=0x5A, checks=[('ItemNum', 600), ('CPCData[511].channel', 511),
                                     ('CPCData[1].startTime', '%04d-%02d-%02d %02d:%02d:%02d' % ((0x5A5A5A5A,) * 6))])]
    c += randoms(ANALYSE, 'SDK_ANALYSECONFIG', 'Detect.Analyze.[1]', 3, 'analyse')
    c += randoms(CPC_DATA, 'CPCDataAll', 'OPCPCData', 2, 'cpc')
    c += [Case('cpc-link-null', CPC_LINKS, 'CPCLinkConfigAll', 'CPCLink',
               body=[{'CPCLink': {'NoteTime': 3}}, {'CPCLink': None}, 5], prefill=0x5A,
               checks=[('[0].NoteTime', 3), ('[1].NoteTime', 0x5A5A5A5A), ('[2].NoteTime', 0x5A5A5A5A)])]
    c += randoms(CPC_LINKS, 'CPCLinkConfigAll', 'CPCLink', 2, 'cpclink')
    return c


def camera_cases():
    c = []
    words = (0x1234 | (3 << 27), 0x7FFF)
    buf = bytearray(CAMERA_PARAM.size)
    struct.pack_into('<2I', buf, 120, *words)
    body = {'WhiteBalance': '0x3', 'BLCMode': '3', 'DayNightColor': '0x' + '0' * 40 + '7',
            'Detecttime': '35:30:0-17:45:10', 'ExposureParam': {'LeastTime': '0xA'}}
    c += [Case('camera-modes', CAMERA_PARAM, 'SDK_CameraParam', 'Camera.Param.[0]', body=body, prefill=0x5A,
               checks=[('WhiteBalance', 3), ('BLCMode', 0x5A5A5A5A), ('DayNightColor', 0),
                       ('Detecttime', '3:30:0-17:45:10'), ('ExposureParam.LeastTime', 10)])]
    c += [Case('detect-missing', CAMERA_PARAM, 'SDK_CameraParam', 'Camera.Param.[0]', body={'Detecttime': '8:30:0'},
               prefill=0x5A, checks=[('Detecttime', '11:18:52-11:18:52')])]
    c += [Case('style', CAMERA_PARAM_EX, 'SDK_CameraParamEx', 'Camera.ParamEx.[0]', body={'Style': 'TYPE1'},
               checks=[('Style', 1)])]
    c += [Case('style-unknown', CAMERA_PARAM_EX, 'SDK_CameraParamEx', 'Camera.ParamEx.[0]', body={'Style': 'x'},
               checks=[('Style', 2)])]
    c += [Case('camera-all-null-0', all_record('SDK_AllCameraParam', 4864, CAMERA_PARAM), 'SDK_AllCameraParam',
               'Camera.Param.[ff]', body=[None, {'WDR': 1}], prefill=0x5A, checks=[('[0].WDR', 0x5A5A5A5A),
                                                                                 ('[1].WDR', 1)])]
    c += randoms(CAMERA_PARAM, 'SDK_CameraParam', 'Camera.Param.[2]', 4, 'cam')
    c += randoms(CAMERA_PARAM_EX, 'SDK_CameraParamEx', 'Camera.ParamEx.[2]', 3, 'camex')
    c += randoms(all_record('SDK_CameraParamExAll', 8448, CAMERA_PARAM_EX), 'SDK_CameraParamExAll',
                 'Camera.ParamEx', 1, 'camexall')
    for rec in (ENABLE_LEVEL_ALL, OVERTURN, APP_SCENE):
        c += randoms(rec, rec.name, 'Unreached', 2, rec.name)
    return c


def encode_cases():
    c = []
    c += [Case('encode-snap-missing', ENCODE, 'CONFIG_ENCODE', 'AVEnc.Encode.[0]',
               body={'MainFormat': [{'Video': {'Compression': 'h.264', 'Resolution': '4k'}}]}, prefill=0x5A,
               checks=[('MainFormat[0].Video/Compression', 7), ('MainFormat[0].Video/Resolution', 24),
                       ('SnapFormat[2].Video/Compression', 9), ('SnapFormat[2].Video/BitRateControl', 2),
                       ('SnapFormat[2].Video/FPS', 0), ('SnapFormat[2].VideoEnable', 0)])]
    c += [Case('comb-one-element', Record('CombEncodeConfigAll', 1440, [((), Array(ENCODE, 2))]),
               'CombEncodeConfigAll', 'AVEnc.CombineEncode', body=[{}], prefill=0x5A,
               checks=[('[1].ExtraFormat[0].Audio/BitRate', 0)])]
    c += [Case('talk-three', Record('AudioInFormatConfigAll', 256, [((), Array(AUDIO_IN, 16))]),
               'AudioInFormatConfigAll', 'TalkAudioFormat', body=[{'EncodeType': 'G711_ALAW'}] * 3, prefill=0x5A,
               checks=[('[2].EncodeType', 11), ('[3].EncodeType', 15)])]
    c += [Case('comb-mode', COMB_MODE, 'CombEncodeModeAll', 'AVEnc.CombineEncodeParam',
               body=[{'EncodeParm': {'TransMode': 'multireplay'}}], checks=[('[0].EncodeParm/TransMode', 1),
                                                                            ('[1].EncodeParm/TransMode', 2)])]
    c += randoms(ENCODE, 'CONFIG_ENCODE', 'AVEnc.Encode.[3]', 3, 'enc')
    c += randoms(all_record('EncodeConfigAll', 23040, ENCODE), 'EncodeConfigAll', 'AVEnc.Encode', 1, 'encall')
    c += randoms(all_record('EncodeConfigAll_SIMPLIIFY_Expand', 5120, SIMPLIFY), 'EncodeConfigAll_SIMPLIIFY_Expand',
                 'Simplify.Encode', 2, 'simp')
    c += randoms(COMB_MODE, 'CombEncodeModeAll', 'AVEnc.CombineEncodeParam', 2, 'combmode')
    c += randoms(SIMPLE_MEDIA, 'SimpleMediaFormat', 'Unreached', 3, 'simple')
    return c


def snapshot_cases():
    c = []
    c += [Case('snapshot-mask-missing', SNAPSHOT, 'SDK_SnapshotConfig', 'Storage.Snapshot.[0]',
               body={'Mask': [['0x1']]}, prefill=0x5A,
               checks=[('Mask[0][0]', 1), ('Mask[0][1]', 0x5A5A5A5A), ('PreSnap', 0), ('SnapMode', 2)])]
    c += [Case('static-by-name', STATIC_PARAM, 'EncodeStaticParam', 'AVEnc.EncodeStaticParam.[0]',
               body={'Profile': 2}, checks=[('Profile', 2)])]
    c += [Case('static-all-numbers', STATIC_PARAM_ALL, 'EncodeStaticParamAll', 'AVEnc.EncodeStaticParam.[ff]',
               body=[{'Profile': 1, 'Level': 4}], checks=[('[0].Profile', 1), ('[0].Level', 4), ('[1].Level', 0)])]
    c += [Case('osd-utf8', OSD_ALL, 'OSDInfoConfigAll', 'fVideo.OSDInfo',
               body={'strEnc': 'utf-8', 'OSDInfo': [{'Info': ['i' * 70]}, None]}, prefill=0x5A,
               checks=[('strEnc', 2), ('OSDInfo[0].Info[0]', 'i' * 63), ('OSDInfo[0].Info[1]', ''),
                       ('OSDInfo[1].OSDInfoWidget.FrontColor', 0x5A5A5A5A)])]
    c += [Case('decode-ten', DECODE_PARAM, 'DecodeParam', 'Media.DecodeParam',
               body=[{'deleyTimeMs': 100}] * 10, prefill=0x5A, checks=[('[9].deleyTimeMs', 100),
                                                                        ('[10].deleyTimeMs', 0)])]
    c += [Case('digital-cap-200', DIGITAL_REAL, 'DigitalRealAbility', 'Ability.DigitalReal',
               body={'HVRCap': [{'DigitalCapD1Chn': 200, 'AnalogCapWSVGAChn': 300}]}, prefill=0x5A,
               checks=[('HVRCap[0].DigitalCapD1Chn', -56), ('HVRCap[0].AnalogCapWSVGAChn', 44)])]
    c += randoms(SNAPSHOT, 'SDK_SnapshotConfig', 'Storage.Snapshot.[1]', 3, 'snap')
    c += randoms(all_record('SDK_SnapshotConfigAll', 43392, SNAPSHOT), 'SDK_SnapshotConfigAll', 'Storage.Snapshot',
                 1, 'snapall')
    c += randoms(OSD_ALL, 'OSDInfoConfigAll', 'fVideo.OSDInfo', 2, 'osd')
    c += randoms(DIGITAL_REAL, 'DigitalRealAbility', 'Ability.DigitalReal', 2, 'dig')
    c += randoms(STATIC_PARAM, 'EncodeStaticParam', 'AVEnc.EncodeStaticParam.[1]', 2, 'static')
    c += randoms(STATIC_PARAM_ALL, 'EncodeStaticParamAll', 'AVEnc.EncodeStaticParam.[ff]', 2, 'staticall')
    c += randoms(STATIC_PARAM_V2, 'EncodeStaticParamV2', 'AVEnc.EncodeStaticParamV2', 2, 'static2')
    c += randoms(DECODE_PARAM, 'DecodeParam', 'Media.DecodeParam', 2, 'dec')
    c += [Case('tour-null', TOUR_ALL, 'TourConfigAll', 'Tour', body=[None, {'Type': 'asaux'}], prefill=0x5A,
               checks=[('[0].Interval', 0x5A5A5A5A), ('[1].Type', 1), ('[1].Mask[0]', 0x5A5A5A5A)])]
    for rec in (AUDIO_MODE_ALL, CHANNEL_MASK, ALARM_INFO_ALL, TOUR_ALL, CAR_GPS, OSD_OVERLAY, ENABLE, RELATIVE_ALL,
                MAX_RESOLUTION, CHANNEL_VALUES, TIME_SYN, SPLIT_DISPLAY):
        c += randoms(rec, rec.name, 'Unreached', 2, rec.name)
    return c


FAMILIES = {'alarm': alarm_cases, 'widget': widget_cases, 'ability': ability_cases, 'analysis': analysis_cases,
            'camera': camera_cases, 'encode': encode_cases, 'snapshot': snapshot_cases}


# ---- General, location, maintenance and display records.
class OverWrite(Enum):  # a whole number 0 or 1 stands for its row; any other value reads as a name
    def read(self, v, buf, off):
        if isinstance(v, int) and not isinstance(v, bool) and v in (0, 1):
            self.put(buf, off, v)
        else:
            super().read(v, buf, off)


LANGUAGE = [(n, i) for i, n in enumerate(
    'English SimpChinese TradChinese Italian Spanish Japanese Russian French German Portugal Turkey Poland '
    'Romanian Hungarian Finnish Estonian Korean Farsi Dansk Thai Greek Vietnamese Ukrainian Brazilian Hebrew '
    'Indonesian Arabic Swedish Czech Bulgarian Slovakia Dutch Serbian Croatian Extra'.split())]
REBOOT_DAY = [(n, i) for i, n in enumerate(
    'Never Everyday Sunday Monday Tuesday Wednesday Thursday Friday Saturday'.split())]
GENERAL = Record('GeneralConfig', 240, [
    ('LocalNo', I32), ('OverWrite', OverWrite([('StopRecord', 0), ('OverWrite', 1)])),
    ('IranCalendarEnable', I8), ('FontSize', I8), ('MachineName', Text(64)),
    ('VideoOutPut', Enum([('Auto', 0), ('VGA', 1), ('TV', 2)])), ('AutoLogout', I32), ('Enable', BOOL),
    ('TimeZone', I32), ('Addr', Text(64)), ('Port', I32), ('time_inter', I32), ('TimeZoneConversionMode', I32),
    ('Model', Text(64)), ('TimeEnable', I32), ('TimeLen', I32)])
DST_POINT = Record('DSTPoint', 24, [(k, I32) for k in ('Year', 'Month', 'Week', 'Day', 'Hour', 'Minute')])
LOCATION = Record('LocationConfig', 76, [
    ('VideoFormat', Enum([('PAL', 0), ('NTSC', 1), ('SECAM', 2)])), ('Language', Enum(LANGUAGE)),
    ('DateFormat', Enum([('YYMMDD', 0), ('MMDDYY', 1), ('DDMMYY', 2)])),
    ('DateSeparator', Enum([('.', 0), ('-', 1), ('/', 2)])), ('TimeFormat', Enum([('12', 1), ('24', 0)])),
    ('DSTRule', Enum([('Off', 0), ('On', 1)])), ('WorkDay', I32), ('DSTStart', DST_POINT), ('DSTEnd', DST_POINT)])
AUTO_MAINTAIN = Record('AutoMaintainConfig', 12, [('AutoRebootDay', Enum(REBOOT_DAY)), ('AutoRebootHour', I32),
                                                  ('AutoDeleteFilesDays', I32)])
OSD_TITLE = Record('OSDTitleConfig', 88, [('TitleShow', BOOL), ('TitleType', I32), ('TitlePosX', I32),
                                          ('TitlePosY', I32), ('TitlePos', I32), ('TitleText', Text(64)),
                                          ('TitleOsdsize', I32)])
GUI_SET = Record('SDK_GUISetConfig', 416, [
    ('WindowAlpha', I32), ('TimeTitleEnable', BOOL), ('ChannelTitleEnable', BOOL), ('AlarmStateEnable', BOOL),
    ('RecordStateEnable', BOOL), pad(1), ('ChanStateVlsEnable', BOOL), ('ChanStateLckEnable', BOOL),
    ('ChanStateMtdEnable', BOOL), ('ChanStateBitRateEnable', BOOL), ('RemoteEnable', BOOL), ('Deflick', BOOL),
    ('OsdAttr', I32), ('OsdColor', I32), ('ShowDate', BOOL), ('ShowTime', BOOL), ('ShowWeek', BOOL),
    ('TimePosX', I32), ('TimePosY', I32), (None, I32), ('DateType', I32), ('HourType', I32), ('BitrateShow', BOOL),
    ('BitratePosX', I32), ('BitratePosY', I32), ('OSDTitle', Array(OSD_TITLE, 4)), ('ClientNumOSD', BOOL)])
VIDEO_OUT = Record('VideoOutConfig', 8, [(('Mode', 'Height'), I32), (('Mode', 'Width'), I32)])
GUIDE = Record('GuideConfig', 4, [('GuideEnable', I32)])


def general_cases():
    c = []
    for cid, v, want in (('overwrite-0', 0, 0), ('overwrite-name-lower', 'overwrite', 1), ('overwrite-5', 5, 1),
                         ('overwrite-1', 1, 1), ('overwrite-minus', -1, 1), ('overwrite-real', 0.0, 1),
                         ('overwrite-true', True, 1), ('overwrite-stop', 'StopRecord', 0)):
        c += [Case(cid, GENERAL, 'GeneralConfig', 'General.General', body={'OverWrite': v}, prefill=0x5A,
                   checks=[('OverWrite', want)])]
    c += [Case('general-texts-cut', GENERAL, 'GeneralConfig', 'General.General',
               body={'MachineName': 'm' * 70, 'Addr': 'a' * 63, 'Model': 'x' * 64, 'FontSize': 200, 'Enable': 2},
               prefill=0x5A, checks=[('MachineName', 'm' * 63), ('Addr', 'a' * 63), ('Model', 'x' * 63),
                                     ('FontSize', -56), ('Enable', 1), ('VideoOutPut', 2)])]
    for cid, body, checks in (
            ('separator-slash', {'DateSeparator': '/'}, [('DateSeparator', 2)]),
            ('separator-dash', {'DateSeparator': '-'}, [('DateSeparator', 1)]),
            ('time-format-unknown', {'TimeFormat': '13'}, [('TimeFormat', 0)]),
            ('time-format-12', {'TimeFormat': '12'}, [('TimeFormat', 1)]),
            ('language-unknown', {'Language': 'Klingon'}, [('Language', 34)]),
            ('language-lower', {'Language': 'croatian', 'DSTStart': {'Year': 2024}, 'DSTEnd': 3},
             [('Language', 33), ('DSTStart.Year', 2024), ('DSTEnd.Year', 0)])):
        c += [Case(cid, LOCATION, 'LocationConfig', 'General.Location', body=body, prefill=0x5A, checks=checks)]
    c += [Case('reboot-day', AUTO_MAINTAIN, 'AutoMaintainConfig', 'General.AutoMaintain',
               body={'AutoRebootDay': 'TUESDAY'}, checks=[('AutoRebootDay', 4)])]
    c += [Case('gui-two-titles', GUI_SET, 'SDK_GUISetConfig', 'fVideo.GUISet',
               body={'OSDTitle': [{'TitleShow': True, 'TitleText': 't' * 70, 'TitleOsdsize': 3}, {}],
                     'ClientNumOSD': True}, prefill=0x5A,
               checks=[('OSDTitle[0].TitleText', 't' * 63), ('OSDTitle[0].TitleOsdsize', 3),
                       ('OSDTitle[2].TitleShow', 0), ('OSDTitle[3].TitleText', ''), ('OSDTitle[3].TitlePos', 0),
                       ('ClientNumOSD', 1), ('WindowAlpha', 0)])]
    c += [Case('video-out-mode', VIDEO_OUT, 'VideoOutConfig', 'fVideo.VideoOut',
               body={'Mode': {'Width': 1920, 'Height': 1080}}, checks=[('Mode/Height', 1080), ('Mode/Width', 1920)])]
    for rec, member in ((GENERAL, 'General.General'), (LOCATION, 'General.Location'),
                        (AUTO_MAINTAIN, 'General.AutoMaintain'), (GUI_SET, 'fVideo.GUISet'),
                        (VIDEO_OUT, 'fVideo.VideoOut'), (GUIDE, 'Unreached')):
        c += randoms(rec, rec.name, member, 3, rec.name)
    return c


# ---- System information and status records.
class StorageDisks:
    """The disk count (the array's length, at most 8), then 8 disks; no disk still carries disk 0, zeroed."""
    size, align, n = 2500, 4, 8

    def __init__(self, disk):
        self.disk = disk

    def read(self, v, buf, off):
        count = len(v) if isinstance(v, (list, dict)) else 0
        n = min(count, self.n)
        struct.pack_into('<i', buf, off, n)
        if n == 0:
            buf[off + 4:off + 4 + self.disk.size] = bytes(self.disk.size)
            n = 1
        for i in range(n):
            self.disk.read(get(v, i), buf, off + 4 + i * self.disk.size)

    def write(self, buf, off):
        n = max(0, min(struct.unpack_from('<i', buf, off)[0], self.n))
        if n == 0:
            return [self.disk.write(bytes(self.disk.size), 0)]
        return [self.disk.write(buf, off + 4 + i * self.disk.size) for i in range(n)]

    def rand(self, rng, buf, off):
        struct.pack_into('<i', buf, off, rng.choice([0, 1, 3, 8, -1, 100]))
        for i in range(self.n):
            self.disk.rand(rng, buf, off + 4 + i * self.disk.size)


DEVICE_INFO = Record('_OPTRINET_DEVICEINFO', 496, [
    ('SoftWareVersion', Text(64)), ('HardWareVersion', Text(64)), ('WebVersion', Text(64)), ('BuildTime', TIME),
    ('SerialNo', Text(64))] + [(k, I32) for k in (
        'VideoInChannel', 'VideoOutChannel', 'AlarmInChannel', 'AlarmOutChannel', 'TalkInChannel', 'TalkOutChannel',
        'ExtraChannel', 'AudioInChannel', 'CombineSwitch', 'DigChannel')] + [
    ('DeviceRunTime', HEX), pad(4), ('HardWare', Text(64)), ('UpdataTime', Text(20)), ('UpdataType', HEX),
    ('DeviceModel', Text(20)), ('OnvifModel', Text(32)), ('PrivateProtocol', Text(16)), pad(4)])
PARTITION = Record('StoragePartitionInformation', 152, [
    ('DirverType', I32), ('IsCurrent', BOOL), ('TotalSpace', HEX), ('RemainSpace', HEX), ('Status', I32),
    ('LogicSerialNo', I32), ('NewStartTime', TIME), ('NewEndTime', TIME), ('OldStartTime', TIME),
    ('OldEndTime', TIME)])
DISK = Record('StorageDeviceInformation', 312, [('PlysicalNo', I32), ('PartNumber', I32),
                                                 ('Partition', Array(PARTITION, 2))])
STORAGE = Record('StorageDeviceInformationAll', 2500, [((), StorageDisks(DISK))])
WORK_STATE = Record('WorkStateInfo', 276, [('ChannelState', Array(Record('ChannelWorkState', 8, [
    ('Record', BOOL), ('Bitrate', I32)]), 32))] + [(('AlarmState', k), I32) for k in (
        'VideoMotion', 'VideoBlind', 'VideoLoss', 'AlarmIn', 'AlarmOut')])
CONNECT = [('On', 0), ('Off', 1), ('NoDevice', 2), ('Invalid', 9)]
GPS_COORD = Record('GPSCoordinate', 8, [('Degree', I32), ('Direction', I8)])
GPS = Record('GPSStatusInfo', 20, [('PositoningStatus', Enum([('Success', 0), ('NoSignal', 1), ('NoData', 2),
                                                               ('Invalid', 3)])),
                                   ('Longitude', GPS_COORD), ('Latitude', GPS_COORD)])
WIFI_STATUS = Record('WifiStatusInfo', 8, [('ConnectStatus', Enum(CONNECT)), ('Strength', I32)])
WIRELESS_STATUS = Record('WirelessStatusInfo', 8, WIFI_STATUS.fields)
DAS_STATUS = Record('DASStatusInfo', 4, [('ConnectStatus', Enum(CONNECT))])
BRAND = Record('BrandInfoConfig', 164, [('BrandInfo', Text(64)), ('RevSpace', Text(32)),
                                        ('FirmwareVersion', Text(32)), ('HardwareId', Text(32)), ('Port', I32)])


def status_cases():
    c = []
    disk = {'PlysicalNo': 1, 'Partition': [{'TotalSpace': '0x00001000', 'NewStartTime': '2020-01-02 03:04:05'}]}
    for cid, n, count in (('storage-3', 3, 3), ('storage-10', 10, 8), ('storage-empty', 0, 0)):
        c += [Case(cid, STORAGE, 'StorageDeviceInformationAll', 'StorageInfo', body=[disk] * n, prefill=0x5A)]
        assert struct.unpack_from('<i', c[-1].expected(), 0)[0] == count
    c += [Case('storage-object', STORAGE, 'StorageDeviceInformationAll', 'StorageInfo', body={'a': 1, 'b': disk},
               prefill=0x5A)]
    c += [Case('storage-number', STORAGE, 'StorageDeviceInformationAll', 'StorageInfo', raw='7', prefill=0x5A)]
    c += [Case('partition-dotted-hex', STORAGE, 'StorageDeviceInformationAll', 'StorageInfo',
               body=[{'Partition': [{'TotalSpace': '1.2.3.4', 'RemainSpace': '0xffff', 'NewEndTime': 'x'}]}],
               prefill=0x5A)]
    c += [Case('build-time', DEVICE_INFO, '_OPTRINET_DEVICEINFO', 'SystemInfo',
               body={'BuildTime': '2019-06-01 12:30:00', 'SerialNo': 's' * 70, 'PrivateProtocol': 'p' * 20,
                     'DeviceRunTime': '0x0000beef', 'UpdataType': '12'}, prefill=0x5A,
               checks=[('BuildTime', '2019-06-01 12:30:00'), ('SerialNo', 's' * 63), ('PrivateProtocol', 'p' * 15),
                       ('DeviceRunTime', 0xBEEF), ('UpdataType', 0x5A5A5A5A)])]
    c += [Case('work-state-short', WORK_STATE, 'WorkStateInfo', 'WorkState',
               body={'ChannelState': [{'Record': True, 'Bitrate': 512}, None], 'AlarmState': {'VideoLoss': 3}},
               prefill=0x5A, checks=[('ChannelState[0].Bitrate', 512), ('ChannelState[1].Bitrate', 0),
                                     ('ChannelState[31].Record', 0), ('AlarmState/VideoLoss', 3),
                                     ('AlarmState/AlarmOut', 0)])]
    for cid, v, want in (('gps-lower', 'nosignal', 1), ('gps-unknown', 'Lost', 3)):
        c += [Case(cid, GPS, 'GPSStatusInfo', 'GPSStatus',
                   body={'PositoningStatus': v, 'Longitude': {'Degree': 120, 'Direction': 200}}, prefill=0x5A,
                   checks=[('PositoningStatus', want), ('Longitude.Direction', -56), ('Latitude.Degree', 0)])]
    for rec, member in ((WIFI_STATUS, 'WifiStatus'), (WIRELESS_STATUS, '3GStatus'), (DAS_STATUS, 'DASStatus')):
        c += [Case(member + '-on', rec, rec.name, member, body={'ConnectStatus': 'On'}, prefill=0x5A,
                   checks=[('ConnectStatus', 0)])]
        c += [Case(member + '-unknown', rec, rec.name, member, body={'ConnectStatus': 'Lost'},
                   checks=[('ConnectStatus', 9)])]
    for rec, member in ((DEVICE_INFO, 'SystemInfo'), (STORAGE, 'StorageInfo'), (WORK_STATE, 'WorkState'),
                        (GPS, 'GPSStatus'), (WIFI_STATUS, 'WifiStatus'), (WIRELESS_STATUS, '3GStatus'),
                        (DAS_STATUS, 'DASStatus'), (BRAND, 'Unreached')):
        c += randoms(rec, rec.name, member, 3, rec.name)
    return c


FAMILIES['general'] = general_cases
FAMILIES['status'] = status_cases


# ---- Face capture and face alarm records.
class UInt(Int):  # "byte as int", "word as int" of an unsigned field: written as its unsigned value
    def write(self, buf, off):
        return self.get(buf, off)


class LowByteInt(Int):  # a 32-bit field read as its low byte only
    def read(self, v, buf, off):
        self.put(buf, off, as_int(v) & 0xFF)


class Real(Prim):
    """A float as a text "%.Nf", read from the text cut to 63 characters in the C locale."""
    number = re.compile(r'[ \t\n\v\f\r]*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)')

    def __init__(self, decimals=6):
        super().__init__('f')
        self.decimals = decimals

    def read(self, v, buf, off):
        m = self.number.match(v[:63] if isinstance(v, str) else '')
        self.put(buf, off, float(m.group(1)) if m else 0.0)

    def write(self, buf, off):
        return '%.*f' % (self.decimals, self.get(buf, off))

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([0.0, 36.5, -1.25, rng.randint(-4000, 4000) / 8]))


class TimeRanges:
    """A week of 4 packed ranges a day (12 bytes each: enable byte, start and end words,
    hour bits 27-31, minute 21-26). The record's own members carry day 0: keys[j] range j
    is read, the first `written` are written; spread copies day 0 to days 1-6 with
    the weekday index in bits 0-4."""
    size, align = 336, 4
    fmt = '%d %d:%d-%d:%d'
    clock = 0xFFE00000

    def __init__(self, keys, written=2, spread=False):
        self.keys, self.written, self.spread = keys, written, spread

    def read_range(self, v, buf, off):
        text = as_text(v).encode('utf-8').split(b'\0')[0][:31].decode('utf-8', 'ignore')
        n = scanf(text, self.fmt) + [0] * 5
        buf[off] = n[0] & 0xFF
        for o, h, m in ((off + 4, n[1], n[2]), (off + 8, n[3], n[4])):
            w = struct.unpack_from('<I', buf, o)[0]
            struct.pack_into('<I', buf, o, (w & ~self.clock & 0xFFFFFFFF) | ((h & 0x1F) << 27) | ((m & 0x3F) << 21))

    def read(self, v, buf, off):
        for j, key in enumerate(self.keys):
            self.read_range(get(v, key), buf, off + 12 * j)
            if not self.spread:
                continue
            for o in (off + 12 * j + 4, off + 12 * j + 8):
                struct.pack_into('<I', buf, o, struct.unpack_from('<I', buf, o)[0] & ~0x1F)
            for d in range(1, 7):
                at = off + 48 * d + 12 * j
                buf[at] = buf[off + 12 * j]
                for k in (4, 8):
                    w = struct.unpack_from('<I', buf, at + k)[0]
                    w0 = struct.unpack_from('<I', buf, off + 12 * j + k)[0]
                    struct.pack_into('<I', buf, at + k, (w & ~(self.clock | 0x1F) & 0xFFFFFFFF) | (w0 & self.clock) | d)

    def write(self, buf, off):
        out = {}
        for j in range(self.written):
            e, s, t = struct.unpack_from('<bxxxII', buf, off + 12 * j)
            out[self.keys[j]] = self.fmt % (e, s >> 27, (s >> 21) & 0x3F, t >> 27, (t >> 21) & 0x3F)
        return out

    def rand(self, rng, buf, off):
        buf[off:off + self.size] = bytes(rng.getrandbits(8) for _ in range(self.size))


class MergedRecord(Record):
    """A record some of whose kinds carry several members of the record's own object (key ())."""

    def write(self, buf, off):
        out = {}
        for path, kind, o in self.each():
            if path == ():
                out.update(kind.write(buf, off + o))
                continue
            node = out
            for k in path[:-1]:
                node = node.setdefault(k, {})
            node[path[-1]] = kind.write(buf, off + o)
        return out


class SizedArray(Array):  # read as far as the array reaches (at most n), nulls like any other
    def count(self, buf, off, v):
        return min(len(v), self.n) if isinstance(v, (list, dict)) else 0


U8, U16 = UInt('B'), UInt('H')
FACE_CAPTURE = MergedRecord('SDK_FA_SNAP_FACE_CONFIG_S', 576, [
    ((), TimeRanges(['FaceTime%d' % i for i in range(1, 5)])), ('Enable', I32), ('Sensitivity', I32),
    ('ExposureMode', U8), ('SnapMode', U8), ('Trackmode', U8), ('FtpEnable', U8), ('FaceSize', I32),
    ('FaceBLC', U8), ('PicMode', U8), ('ParamCheckFlag', U8), ('FaceAreaExpand', U8), ('PicPrefixEnable', U8),
    ('PicPrefix', Text(19)), ('TrackFrameNum', I32), ('SnapNum', U8), ('IntervalTime', U8), ('FacePicQual', U8),
    ('FramePicQual', U8), ('IntervalFrame', I32), ('AttributeEnable', U8), ('IntervalSnapNum', U8),
    ('MaxFaceSize', U16), ('GateIntervalFrame', I32), ('FaceQuality', LowByteInt()), ('TimeOsdEnable', U8),
    ('FacePicSrcSize', U8), ('FramePicSrcSize', U8), ('EmmcResendEnable', U8), ('FaceYawAngle', U8),
    ('FacePitchAngle', U8), ('FaceRollAngle', U8), pad(1), ('Clarity', I32), ('Brightness', I32),
    ('MaskScore', I32), ('FacePitch', I32), ('FaceYaw', I32), ('FaceRoll', I32), ('LivenessEnable', U8),
    ('PriorityControl', U8), ('CompressSize', I32), ('PotocolIP', Text(64)), ('PotocolPort', I32),
    ('PotocolEnable', U8), pad(67)])
FACE_CAPTURE_ALL = Record('SDK_FA_SNAP_FACE_CONFIG_ALL_S', 18432, [((), SizedArray(FACE_CAPTURE, 32))])
AREA_DETECTION = Record('SmartFaceAreaDetection', 48, [
    pad(4), ('Enable', I32), ('Pointx', I16), ('Pointy', I16), ('Width', I16), ('Height', I16), pad(32)])
SHIELDED_AREA = Record('SmartFaceArea', 8, [(k, I16) for k in 'xywh'])
AREA_SHIELDED = Record('SmartFaceAreaShielded', 72, [
    pad(4), ('Enable', I32), ('ShieldedArea', Array(SHIELDED_AREA, 4)), pad(32)])
FACE_TEMPERATURE = Record('SmartFaceTemperature', 56, [
    pad(4), ('Enable', I32), ('LaserEnable', I32), ('Temperature', Real()), ('Pointx', I16), ('Pointy', I16),
    ('Width', I16), ('Height', I16), pad(32)])
FACE_VERSION = Record('SmartFaceVersion', 40, [('BaseVersion', Text(16)), ('ModeVersion', Text(24))])
FACE_ALARM = MergedRecord('SmartFaceAlarm', 384, [(k, U8) for k in (
    'Enable', 'BalckEnable', 'WhiteEnable', 'IoPutEnable', 'WSimilarity', 'VSimilarity', 'IoType',
    'Similarity')] + [pad(4), ('AudioAlarmEnable', U8), ('VipEnable', U8), pad(1)] + [(k, U8) for k in (
        'NonWhiteEnable', 'IoOutType', 'CertifySimilarity', 'Matchingmode', 'CertifyEnable', 'MaskCheck',
        'CorrectMode', 'TempratureIo', 'TemperatureUnit', 'MaskIo', 'TemperatureShowEnble')] + [
    pad(6), ('OffsetTemp', Real()), ('Tempeuture', Real()), ('IoPutTime', I16), ('CompareMode', I16),
    ('CompareCount', I16), pad(2), ((), TimeRanges(['Alarmtime1', 'Alarmtime2'], spread=True))])
NAME_LIST_TYPE = [('SUCCESS', 0), ('STRANGER', 1)]
FACE_ALARM_NVR = Record('SmartFaceAlarmNVR', 1568, [
    ('Enable', BOOL), ('NameListType', Enum(NAME_LIST_TYPE)), ('EventHandler', EVENT_HANDLER),
    ('EnableSendRemoteMsgToIPC', BOOL), ('SendMsgToIPCDelaySec', I32)])
FACE_ALARM_NVR_ALL = Record('SmartFaceAlarmNVRAll', 50176, [((), SizedArray(FACE_ALARM_NVR, 32))])
FACE_MODE = Record('SmartFaceModeConfig', 16, [('CaptureMode', I32), pad(12)])
FACE_FRAME_TRACK = Record('FaceFrameTrackConfig', 204, [
    ('PersonID', I32), ('Color', I32), ('Color1', I32), ('Personinfo', Text(96)), ('Personinfo1', Text(96))])


class CountedList(Array):
    """Entries of one text each ({member: text}) in list, as many as the record's count
    field at off + count_at says (read from the JSON first), at most n."""

    def __init__(self, list_key, member, width, n, count_at):
        super().__init__(Text(width), n)
        self.list_key, self.member, self.count_at = list_key, member, count_at

    def visited(self, buf, off):
        return max(0, min(self.n, struct.unpack_from('<i', buf, off + self.count_at)[0]))

    def read(self, v, buf, off):
        for i in range(self.visited(buf, off)):
            self.kind.read(get(get(get(v, self.list_key), i), self.member), buf, off + i * self.kind.size)

    def write(self, buf, off):
        n = self.visited(buf, off)
        return {self.list_key: [{self.member: self.kind.write(buf, off + i * self.kind.size)} for i in range(n)]} \
            if n else {}


PERSON_ATTR = MergedRecord('NetPersonAttrConfig', 456, [
    ('UseNum', I32), ((), CountedList('PersonattrList', 'Personattr', 32, 10, -4)), ('TypeUseNum', I32),
    ((), CountedList('PersontypeList', 'Persontype', 32, 4, -4))])


def face_cases():
    c = []
    c += [Case('face-byte-forms', FACE_CAPTURE, 'SDK_FA_SNAP_FACE_CONFIG_S', 'SmartFace.Common',
               body={'FaceQuality': 300, 'ExposureMode': 256, 'SnapMode': -1, 'MaxFaceSize': 70000,
                     'PicPrefix': 'p' * 30, 'FaceTime1': '1 8:30-17:45', 'FaceTime3': '1 6:5-7:0'}, prefill=0x5A,
               checks=[('FaceQuality', 44), ('ExposureMode', 0), ('SnapMode', 255), ('MaxFaceSize', 70000 - 65536),
                       ('PicPrefix', 'p' * 18), ('Enable', 0)])]
    c += [Case('face-time-cut', FACE_CAPTURE, 'SDK_FA_SNAP_FACE_CONFIG_S', 'SmartFace.Common',
               body={'FaceTime1': '-1 99:99-1:2', 'FaceTime2': '1 ' + ' ' * 40 + '8:0-9:0', 'FaceTime4': 'x'},
               prefill=0xA5)]
    c += [Case('face-all-40', FACE_CAPTURE_ALL, 'SDK_FA_SNAP_FACE_CONFIG_ALL_S', 'SmartFace.Common.[ff]',
               body=[{'Enable': i} for i in range(40)], prefill=0x5A, checks=[('[31].Enable', 31)])]
    c += [Case('face-all-4-null', FACE_CAPTURE_ALL, 'SDK_FA_SNAP_FACE_CONFIG_ALL_S', 'SmartFace.Common.[ff]',
               body=[{'Enable': 1}, None, {}, {'Sensitivity': 3}], prefill=0x5A,
               checks=[('[1].Enable', 0), ('[4].Enable', 0x5A5A5A5A)])]
    c += [Case('alarm-spread', FACE_ALARM, 'SmartFaceAlarm', 'SmartFace.Alarm',
               body={'Alarmtime1': '1 9:0-18:0', 'Tempeuture': '37.25', 'OffsetTemp': ' -0.5x',
                     'CompareMode': 65535, 'IoPutTime': 40000}, prefill=0x5A,
               checks=[('Tempeuture', 37.25), ('OffsetTemp', -0.5), ('CompareMode', -1),
                       ('IoPutTime', 40000 - 65536)])]
    c += [Case('alarm-real-not-number', FACE_ALARM, 'SmartFaceAlarm', 'SmartFace.Alarm',
               body={'Tempeuture': 'abc', 'OffsetTemp': 36.5, 'Alarmtime2': 7}, prefill=0x5A,
               checks=[('Tempeuture', 0.0), ('OffsetTemp', 0.0)])]
    c += [Case('temperature-text', FACE_TEMPERATURE, 'SmartFaceTemperature', 'SmartFace.Temperature',
               body={'Temperature': '36.5', 'Pointx': -2}, prefill=0x5A, checks=[('Temperature', 36.5)])]
    c += [Case('nvr-name-list', FACE_ALARM_NVR, 'SmartFaceAlarmNVR', 'SmartFace.AlarmNVR.[0]',
               body={'NameListType': 'success', 'EventHandler': None}, prefill=0x5A,
               checks=[('NameListType', 0), ('EventHandler.RecordLatch', 0)])]
    c += [Case('nvr-name-unknown', FACE_ALARM_NVR, 'SmartFaceAlarmNVR', 'SmartFace.AlarmNVR.[0]',
               body={'NameListType': 'VIP'}, prefill=0x5A, checks=[('NameListType', 1)])]
    c += [Case('nvr-all-null', FACE_ALARM_NVR_ALL, 'SmartFaceAlarmNVRAll', 'SmartFace.AlarmNVR.[ff]',
               body=[None, {'SendMsgToIPCDelaySec': 4}], prefill=0x5A,
               checks=[('[0].SendMsgToIPCDelaySec', 0), ('[1].SendMsgToIPCDelaySec', 4),
                       ('[2].SendMsgToIPCDelaySec', 0x5A5A5A5A)])]
    c += [Case('persons-12-6', PERSON_ATTR, 'NetPersonAttrConfig', 'NetWork.PersonAttrConfig',
               body={'UseNum': 12, 'PersonattrList': [{'Personattr': 'a%d' % i + 'x' * 40} for i in range(12)],
                     'TypeUseNum': 6, 'PersontypeList': [{'Persontype': 't'}] * 6}, prefill=0x5A,
               checks=[('UseNum', 12), ('TypeUseNum', 6)])]
    c += [Case('persons-negative', PERSON_ATTR, 'NetPersonAttrConfig', 'NetWork.PersonAttrConfig',
               body={'UseNum': -3, 'PersonattrList': [{'Personattr': 'a'}], 'TypeUseNum': 3,
                     'PersontypeList': [{'Persontype': 't'}]}, prefill=0x5A)]
    c += [Case('shielded-one', AREA_SHIELDED, 'SmartFaceAreaShielded', 'SmartFace.AreaShielded',
               body={'ShieldedArea': [{'x': 70000}]}, prefill=0x5A,
               checks=[('ShieldedArea[0].x', 70000 - 65536), ('ShieldedArea[3].h', 0)])]
    for rec, member in ((FACE_CAPTURE, 'SmartFace.Common'), (FACE_ALARM, 'SmartFace.Alarm'),
                        (FACE_ALARM_NVR, 'SmartFace.AlarmNVR.[1]'), (AREA_DETECTION, 'SmartFace.AreaDetection'),
                        (AREA_SHIELDED, 'SmartFace.AreaShielded'), (FACE_TEMPERATURE, 'SmartFace.Temperature'),
                        (FACE_VERSION, 'SmartFace.Version'), (FACE_MODE, 'SmartFace.FaceMode'),
                        (FACE_FRAME_TRACK, 'FaceFrame.Track'), (PERSON_ATTR, 'NetWork.PersonAttrConfig')):
        c += randoms(rec, rec.name, member, 3, rec.name)
    c += randoms(FACE_CAPTURE_ALL, FACE_CAPTURE_ALL.name, 'SmartFace.Common.[ff]', 1, 'faceall')
    c += randoms(FACE_ALARM_NVR_ALL, FACE_ALARM_NVR_ALL.name, 'SmartFace.AlarmNVR.[ff]', 1, 'nvrall')
    return c


FAMILIES['face'] = face_cases


# ---- Smart detection records.
SMART_RECT = Record('SmartRect', 16, [(k, I32) for k in 'xywh'])
SMART_QUAD = Record('SmartQuad', 32, [(k + str(i), I32) for i in range(4) for k in 'xy'])
SMART_EVENT = Record('SmartEventHandler', 56, [(k, I32) for k in (
    'SendEmail', 'IOOutEnable', 'IOOutTime', 'IOOutType', 'SnapEnable', 'SnapNum', 'SnapInterval', 'SnapEmail',
    'SnapFtp', 'RecordEnable', 'RecordTime', 'RecordEmail', 'RecordFtp', 'AudioOut')])
SMART_LUMA = Record('SmartLumaDetectConfig', 768, [('Enable', I32), ('Sensitivity', I32), pad(760)])
SMART_COLOR = Record('SmartDetectColorConfig', 768, [('Enable', I32), ('Sensitivity', I32), pad(760)])
SMART_SOUND = Record('SmartDetectSoundConfig', 768, [('Enable', I32), pad(4), ('Sensitivity', I32), pad(756)])
SMART_MOTION = Record('SmartMotionDetectConfig', 512, [
    ('Enable', I32), ('Sensitivity', I32), ('MDArea', Array(SMART_RECT, 4)), pad(440)])
SMART_OD = Record('SmartOdDetectConfig', 768, [
    ('Enable', I32), pad(8), ('Sensitivity', I32), ('ODArea', Array(SMART_RECT, 4)), pad(688)])
SMART_LOSE = Record('SmartLoseObjConfig', 768, [
    ('Enable', I32), ('time', I32), pad(8), ('Direction', Array(I32, 4)), ('Area', Array(SMART_RECT, 4)), pad(672)])
SMART_CROSS_AREA = MergedRecord('SmartCrossAreaConfig', 528, [
    ('Enable', I32), ('AlarmDelay', I32), ('Area', Array(SMART_QUAD, 4)),
    ((), TimeRanges(['CheckTime1', 'CheckTime2'])), ('EventHandler', SMART_EVENT)])
SMART_CONTROL = Record('SmartControlConfig', 520, [
    ('Enable', U8), ('OpenAlarm', U8), ('CloseAlarm', U8), ('CleanHappen', U8), pad(516)])
SMART_LINE = Record('SmartLine', 16, [(k, I32) for k in ('x0', 'y0', 'x1', 'y1')])
SMART_POINT = Record('SmartPoint', 8, [('x', I32), ('y', I32)])
SMART_CROSS_LINE = MergedRecord('SmartCrossLineConfig', 700, [
    ('Enable', I32), ('Line', Array(SMART_LINE, 4)), ((), TimeRanges(['CheckTime1', 'CheckTime2'])), pad(56)] + [
    (k, I32) for k in ('AlarmEnable', 'InitCount', 'AlarmCount', 'AlarmTime', 'IOAlarmEnable', 'IOAlarmStatus',
                       'AlarmInterval', 'Empty', 'RulePointNum', 'TimedClearEnable')] + [
    ('TimedClearTime', Text(32)), ('DefaultArea', I32), ('DefaultLine', I32), ('Rule', Array(SMART_POINT, 20))])
SMART_ROI = Record('SmartRoiConfig', 40, [('ROIRect', SMART_RECT), ('32Qp', I32), ('Index', I32), ('Enable', U8),
                                          ('AbsQp', U8), pad(14)])
SMART_CODEC = Record('SmartCodecConfig', 840, [
    ('ROI', Array(SMART_ROI, 8)), ('AutoCodec', Record('SmartAutoCodec', 4, [(k, U8) for k in (
        'Sensitivity', 'SaveCurBitrate', 'LowBitrate', 'StopTime')])), pad(256), ('Enable', U8), pad(259)])
SMART_FOUR = [(k, U8) for k in ('Enable', 'Sensitivity', 'ShowOsd', 'Alarm')]
SMART_DETECT = Record('SmartDetectConfig', 1204, [
    ('SmartShuntter', Record('SmartShuntterConfig', 648, SMART_FOUR + [('Osd', Text(644))])),
    ('SmartFocus', Record('SmartFocusConfig', 556, SMART_FOUR + [
        ('CurAfValue', I32), ('CurLumaValue', I32), ('Osd', Text(32)), ('AfFoucusStudy', U8),
        ('StudyPresetNum', U8), pad(510)]))])
SMART_RECORDS = ((SMART_CROSS_LINE, 'SmartDetection.CrossLine'), (SMART_CODEC, 'SmartDetection.Codec'),
                 (SMART_DETECT, 'SmartDetection.Detect'), (SMART_LUMA, 'SmartDetection.LumaDetect'), (SMART_COLOR, 'SmartDetection.DetectColor'),
                 (SMART_SOUND, 'SmartDetection.DetectSound'), (SMART_MOTION, 'SmartDetection.MotionDetect'),
                 (SMART_OD, 'SmartDetection.OdDetect'), (SMART_LOSE, 'SmartDetection.LoseObj'),
                 (SMART_CROSS_AREA, 'SmartDetection.CrossArea'), (SMART_CONTROL, 'SmartDetection.Control'))


def smart_cases():
    c = []
    c += [Case('check-times', SMART_CROSS_AREA, 'SmartCrossAreaConfig', 'SmartDetection.CrossArea',
               body={'CheckTime1': '1 8:30-17:45', 'CheckTime2': '-1 33:70', 'Area': [{'x3': 9}],
                     'EventHandler': 4}, prefill=0x5A,
               checks=[('Area[0].x3', 9), ('Area[1].x0', 0), ('EventHandler.AudioOut', 0)])]
    c += [Case('check-time-long', SMART_CROSS_AREA, 'SmartCrossAreaConfig', 'SmartDetection.CrossArea',
               body={'CheckTime1': '255 ' + '0' * 30 + '7:1-2:3'}, prefill=0xA5)]
    c += [Case('motion-areas', SMART_MOTION, 'SmartMotionDetectConfig', 'SmartDetection.MotionDetect',
               body={'MDArea': [{'x': 1, 'y': 2, 'w': 3, 'h': 4}, None, {'h': 8}]}, prefill=0x5A,
               checks=[('MDArea[0].w', 3), ('MDArea[1].x', 0), ('MDArea[3].h', 0)])]
    c += [Case('control-bytes', SMART_CONTROL, 'SmartControlConfig', 'SmartDetection.Control',
               body={'Enable': 300, 'OpenAlarm': -1, 'CloseAlarm': 200}, prefill=0x5A,
               checks=[('Enable', 44), ('OpenAlarm', 255), ('CloseAlarm', 200), ('CleanHappen', 0)])]
    c += [Case('lose-direction', SMART_LOSE, 'SmartLoseObjConfig', 'SmartDetection.LoseObj',
               body={'Direction': [5, 'x'], 'time': 3}, prefill=0x5A,
               checks=[('Direction[0]', 5), ('Direction[1]', 0), ('Direction[3]', 0)])]
    c += [Case('cross-line-rule', SMART_CROSS_LINE, 'SmartCrossLineConfig', 'SmartDetection.CrossLine',
               body={'RulePointNum': 2, 'Rule': [{'x': 1}, {'y': 2}], 'CheckTime2': '1 7:15',
                     'TimedClearTime': 't' * 40}, prefill=0x5A,
               checks=[('Rule[19].x', 0), ('TimedClearTime', 't' * 31), ('Line[0].x0', 0)])]
    c += [Case('codec-bytes', SMART_CODEC, 'SmartCodecConfig', 'SmartDetection.Codec',
               body={'Enable': 300, 'ROI': [{'AbsQp': 200, '32Qp': -4, 'ROIRect': {'h': 6}}],
                     'AutoCodec': {'StopTime': 513}}, prefill=0x5A,
               checks=[('Enable', 44), ('ROI[0].AbsQp', 200), ('ROI[0].32Qp', -4), ('ROI[0].ROIRect.h', 6),
                       ('ROI[7].Index', 0), ('AutoCodec.StopTime', 1)])]
    c += [Case('detect-focus', SMART_DETECT, 'SmartDetectConfig', 'SmartDetection.Detect',
               body={'SmartFocus': {'CurLumaValue': 9, 'Osd': 'o' * 50}, 'SmartShuntter': {'Osd': 's' * 700}},
               prefill=0x5A, checks=[('SmartFocus.CurLumaValue', 9), ('SmartFocus.Osd', 'o' * 31),
                                     ('SmartShuntter.Osd', 's' * 643), ('SmartShuntter.Alarm', 0)])]
    for rec, member in SMART_RECORDS:
        c += randoms(rec, rec.name, member, 3, rec.name)
    return c


FAMILIES['smart'] = smart_cases


# ---- Face door, calibration, image and device information, human detection and Wi-Fi.
class RealCut(Real):
    """"%.Nf" in a work buffer of `work` bytes: written and read within work - 1 characters."""

    def __init__(self, decimals, work):
        super().__init__(decimals)
        self.work = work

    def read(self, v, buf, off):
        super().read(v[:self.work - 1] if isinstance(v, str) else v, buf, off)

    def write(self, buf, off):
        return super().write(buf, off)[:self.work - 1]

    def rand(self, rng, buf, off):
        self.put(buf, off, rng.choice([0.0, 36.5, -1.5, 37.25, rng.randint(-4000, 4000) / 8]))


def pack_clock(word, hour, minute):
    return (word & ~TimeRanges.clock & 0xFFFFFFFF) | ((hour & 0x1F) << 27) | ((minute & 0x3F) << 21)


def clock_of(word):
    return word >> 27, (word >> 21) & 0x3F


class Periods:
    """The door's three "SmartTimePeriod" objects: "PeriodEnabled" (the leading byte,
    int8), "TimeBegin" and "TimeEnd" as "%02d:%02d". Hour and minute carry over from
    one scan to the next, starting at 0."""
    size, align = 36, 4

    def read(self, v, buf, off):
        hm = [0, 0]
        for i in range(3):
            e = get(v, i)
            at = off + 12 * i
            buf[at] = as_int(get(e, 'PeriodEnabled')) & 0xFF
            for k, key in ((4, 'TimeBegin'), (8, 'TimeEnd')):
                text = as_text(get(e, key)).encode('utf-8').split(b'\0')[0][:31].decode('utf-8', 'ignore')
                for j, n in enumerate(scanf(text, '%02d:%02d')):
                    hm[j] = n
                w = struct.unpack_from('<I', buf, at + k)[0]
                struct.pack_into('<I', buf, at + k, pack_clock(w, hm[0], hm[1]))

    def write(self, buf, off):
        out = []
        for i in range(3):
            e, s, t = struct.unpack_from('<bxxxII', buf, off + 12 * i)
            out.append({'PeriodEnabled': e, 'TimeBegin': '%02d:%02d' % clock_of(s),
                        'TimeEnd': '%02d:%02d' % clock_of(t)})
        return out

    def rand(self, rng, buf, off):
        buf[off:off + self.size] = bytes(rng.getrandbits(8) for _ in range(self.size))


class UnsignedTimeRanges(TimeRanges):  # the leading byte written as an unsigned number
    def write(self, buf, off):
        out = {}
        for j in range(self.written):
            e, s, t = struct.unpack_from('<BxxxII', buf, off + 12 * j)
            out[self.keys[j]] = self.fmt % ((e,) + clock_of(s) + clock_of(t))
        return out


class ClockRanges:
    """A week of 4 ranges a day as "CheckTimeList"[day] {"CheckTime1", "CheckTime2"},
    "%d:%d-%d:%d": hours and minutes only, unscanned numbers 0, enable bytes untouched."""
    size, align = 336, 4
    fmt = '%d:%d-%d:%d'

    def read(self, v, buf, off):
        for d in range(7):
            day = get(v, d)
            for j, key in enumerate(('CheckTime1', 'CheckTime2')):
                text = as_text(get(day, key)).encode('utf-8').split(b'\0')[0][:31].decode('utf-8', 'ignore')
                n = scanf(text, self.fmt) + [0] * 4
                at = off + 48 * d + 12 * j
                for k, h, m in ((4, n[0], n[1]), (8, n[2], n[3])):
                    w = struct.unpack_from('<I', buf, at + k)[0]
                    struct.pack_into('<I', buf, at + k, pack_clock(w, h, m))

    def write(self, buf, off):
        out = []
        for d in range(7):
            day = {}
            for j, key in enumerate(('CheckTime1', 'CheckTime2')):
                s, t = struct.unpack_from('<II', buf, off + 48 * d + 12 * j + 4)
                day[key] = self.fmt % (clock_of(s) + clock_of(t))
            out.append(day)
        return out

    def rand(self, rng, buf, off):
        buf[off:off + self.size] = bytes(rng.getrandbits(8) for _ in range(self.size))


class AddressHex(Hex):  # "0x%08x" written; read "0x%x" from the text cut to 15 characters
    def __init__(self):
        super().__init__(mode=True)

    def read(self, v, buf, off):
        n = mode_text(v.encode('utf-8').split(b'\0')[0][:15].decode('utf-8', 'ignore') if isinstance(v, str)
                      else v)
        if n is not None:
            self.put(buf, off, n)


class LinkageRecord(Record):
    """"Struct", 10 objects: entry i of IpAddr (hex), Port, PresetNum and AreaNum (bytes
    as int), and the one Enable, which every element writes and the last one read holds."""
    per_area = ('IpAddr', 'Port', 'PresetNum', 'AreaNum')

    def field(self, name):
        return next((kind, off) for path, kind, off in self.each() if path == (name,))

    def read(self, v, buf, off):
        areas = get(v, 'Struct')
        enable, at = self.field('Enable')
        for i in range(10):
            e = get(areas, i)
            enable.read(get(e, 'Enable'), buf, off + at)
            for name in self.per_area:
                array, o = self.field(name)
                array.kind.read(get(e, name), buf, off + o + i * array.kind.size)

    def write(self, buf, off):
        enable, at = self.field('Enable')
        out = []
        for i in range(10):
            e = {'Enable': enable.write(buf, off + at)}
            for name in self.per_area:
                array, o = self.field(name)
                e[name] = array.kind.write(buf, off + o + i * array.kind.size)
            out.append(e)
        return {'Struct': out}


REAL1 = RealCut(1, 8)
DOOR = MergedRecord('SmartFaceDoorConfig', 588, [(k, I32) for k in (
    'MaskTemperture', 'MaskIo', 'NoMaskCompTemp', 'ContinuMeasure', 'TemperatureMt')] + [
    ('Tempeuture', REAL1), ('TemperatureUnit', I32), ('CorrectMode', I32), ('SmartTime', I32),
    ('SmartTimePeriod', Periods()), ('HightTempCorrection', I32), ('LowTempCorrection', I32),
    ('TemperatureShowEnble', I32), ((), TimeRanges(['Alarmtime1', 'Alarmtime2'])), ('OffsetTemp', REAL1),
    ('DoorEnable', I32), ('SLightTime', Text(20)), ('ELightTime', Text(20))] + [(k, I32) for k in (
        'ScreenEnable', 'ShowDetectRatio', 'DetectRatio', 'Similarity', 'CertifySimilarity', 'FilterTime',
        'TimeShowEnble', 'IpShowEnble')] + [pad(4)] + [(k, I32) for k in (
            'DataShowType', 'CmpRecordKeepFlag', 'Matchingmode', 'VistorImport', 'HealthCodeType', 'Online',
            'Identification', 'TempratureIo', 'ControlType')] + [('IoPutTime', I16)] + [(k, I32) for k in (
                'IoType', 'WgType', 'WiganPositive', 'PulseDuration', 'PulseIntervalTime', 'PrinterSetting',
                'LabelPaperSize')] + [('IcCardNumType', I8)] + [(k, I32) for k in (
                    'PublicCardNum', 'PublicCardNumS', 'PublicCardNumE')])

CAL_PARAM = Record('CalibrationCameraParam', 4, [('Calibation', LowByteInt())])
CAL_SUB_CAM = Record('CalibrationSubCamConnect', 76, [
    ('ConnectCmd', U8), ('SlaveIP', I32), ('Port', I32), ('UserName', Text(32)), ('Password', Text(32))])
CAL_AREA = Record('CalibrationAreaRect', 36, [(k, I32) for k in (
    'x', 'y', 'Weight', 'Hight', 'WndWeight', 'WndHight', 'Number', 'Command')] + [pad(4)])
CAL_SINGLES = [Record(name, 4, [(key, I32)]) for name, key in (
    ('CalibrationAction', 'Action'), ('CalibrationMode', 'Mode'), ('CalibrationZoomTimes', 'ZoomTimes'),
    ('CalibrationPanoType', 'PanoType'))]
CAL_PTZ = Record('CalibrationPTZInfo', 16, [('Cmd', I8), ('PanValue', I32), ('TiltValue', I32), ('ZoomStep', I32)])
FOLLOW_SET = Record('PointFollowSetInfo', 56, [(k, I32) for k in ('Cmd', 'ID', 'x', 'y', 'WinWeight', 'WinHight')] +
                    [pad(32)])
FOLLOW_POINT = Record('FollowPoint', 12, [(k, I32) for k in ('ID', 'x', 'y')])
FOLLOW_RESULT = Record('PointFollowResult', 12300, [
    ('Cmd', I32), ('Number', I32), ('Point', Array(FOLLOW_POINT, 512)), ('OutNumber', I32),
    ('OutPoint', Array(FOLLOW_POINT, 512))])
NAMING_SET = Record('NamingSetInfo', 136, [('nCmd', I32), ('nData', I32), ('Array', Text(128))])
NAMING_GET = Record('NamingGetInfo', 131, [('Enable', I8), ('Calibration', I8), ('DomeState', I8),
                                           ('ArrayRes', Text(128))])
AREA_LINKAGE = LinkageRecord('AreaLinkageSetInfo', 196, [
    ('Enable', I32), pad(40), ('IpAddr', Array(HEX, 10)), ('Port', Array(I32, 10)), ('PresetNum', Array(U8, 10)),
    ('AreaNum', Array(U8, 10)), pad(52)])

QUANTU_ENCRYPT = Record('QuanTuEncryptConfig', 512, [('Array', Text(512))])
QUANTU_MEMORY = Record('QuanTuMemoryConfig', 32776, [('type', I32), ('len', I32), ('data', Text(32768))])
OSD_SWITCH = Record('OSDSwitchConfig', 36, [(k, I32) for k in (
    'title0', 'title1', 'title2', 'title3', 'day', 'week', 'time', 'bitRate', 'connectNum')])
LOW_FRAME = Record('SmartLowFrameConfig', 4, [('lowFrameEnable', I32)])
EXPOSURE_MS = Record('ExposureMsConfig', 4, [('msMode', I32)])
EXPOSURE_MUIT = Record('ExposureMuitConfig', 128, [('exMuitAddr', Text(128))])
AWB = Record('AwbAutoModeConfig', 20, [(k, I32) for k in ('AwbMode', 'AutoAwb', 'AwBblue', 'AwbRed', 'AwbGreen')])
FORMAT_DISK = Record('StorageFormatDisk', 32, [(k, I32) for k in (
    'DiskType', 'AllCapability', 'FreeCapability', 'SdNumber')] + [pad(16)])
FORMAT_INFO = Record('StorageFormatInfo', 260, [('DiskNum', I32), ('AllInfo', Counted(FORMAT_DISK, 8, -4))])
FORMAT_REQUEST = Record('StorageFormatRequest', 52, [
    ('SdCount', I32), ('SdNumber', Counted(Record('FormatNumber', 4, [('num', I32)]), 12, -4))])
DEVICE_INFO_SYS = Record('SystemDeviceInfo', 836, [
    ('DeviceName', Text(64)), ('DeviceId', Text(64)), ('ManuFacturer', I32), ('Param1', Text(64)),
    ('Param2', Text(256)), ('Param3', Text(256)), (('telecom', 'Param4'), Text(64)),
    (('telecom', 'Param5'), Text(64))])
MAGIC_BASE = Record('NetMagicBaseInfo', 284, [
    ('AutoConfSnNo', I32), ('RegHttpsAddr', Text(128)), ('RegHttpsPort', I32), ('SnNo', Text(20)),
    ('SnNoPass', Text(32)), ('HardwareVersion', Text(32)), ('FirmwareVersion', Text(32)),
    ('SoftwareVersion', Text(32))])
BASIC_INFO = Record('NetBasicInfo', 88, [
    ('CupType', I32), ('SenserType', I32), ('CameraLens', I32), ('EleZoomLens', BOOL), ('LineDhcpEnable', BOOL),
    ('DeviceId', I32), ('HostIP', HEX), ('MAC', Text(32)), ('UUID', Text(32))])

RECT16 = Record('SmartRect16', 8, [(k, I16) for k in 'xywh'])
HUMAN_MOTION = MergedRecord('SmartHumanMotionDetectConfig', 404, [
    ('Enable', I32), ('Sensitivity', I32), ('MDArea', Array(RECT16, 4)), ('Direction', I32), pad(4),
    ('Output', I32), ((), UnsignedTimeRanges(['FaceTime1', 'FaceTime2'])), ('ShowHuman', BOOL),
    ('VoiceIndex', I32), pad(8)])
HUMAN_CROSS = MergedRecord('SmartHumanCrossLineConfig', 380, [
    ('Enable', BOOL), ('Sensitivity', HEX)] + [(k, I32) for k in ('x0', 'y0', 'x1', 'y1', 'Direction', 'Duration')] +
    [('AudioAlarmoutEnable', BOOL), ('WhiteLightAlarmEnable', BOOL),
     ((), UnsignedTimeRanges(['FaceTime1', 'FaceTime2'])), ('VoiceIndex', I32), ('ShowHuman', BOOL)])
CHECK_INFO = Record('NetCheckInfoConfig', 344, [('CheckTimeList', ClockRanges()), ('WeekFlag', Text(8))])
ADDRESS = AddressHex()
WIFI_SCAN = Record('NetWIFIScanInfo', 44, [('WFCertify', I32), ('WFEnc', I32), ('Ssid', Text(36))])
WIFI = Record('NetWIFIConnectConfig', 4560, [
    ('Enable', BOOL), ('Dhcp', BOOL), ('WIFIConnectStat', BOOL), ('SSIDName', Text(36)), ('PswText', Text(65)),
    ('AuthType', I32), ('EncType', I32), ('HostIP', ADDRESS), ('Submask', ADDRESS), ('GateWay', ADDRESS),
    ('MAC', Text(32)), ('ScanListNum', I32), ('ScanList', Counted(WIFI_SCAN, 100, -4))])
WIFI_STAT = Record('NetWIFIConnectStat', 1, [('WIFIConnectStat', BOOL)])
PLATFORM = Record('NetPlatformConfig', 168, [
    ('Enable', BOOL), ('ServerUrl', Text(67)), ('ServerPort', I32), ('DeviceID', Text(32)), ('Username', Text(32)),
    ('Password', Text(32))])


def clock(h, m):
    return (h << 27) | (m << 21)


def door_cases():
    c = []
    c += [Case('door-periods', DOOR, 'SmartFaceDoorConfig', 'NetWork.SmartFaceDoor',
               body={'SmartTimePeriod': [{'PeriodEnabled': 200, 'TimeBegin': '08:30', 'TimeEnd': '17:45'},
                                         {'PeriodEnabled': 1, 'TimeBegin': '09:05'}, {'TimeEnd': '7'}],
                     'Tempeuture': '37.25', 'OffsetTemp': '-0.5', 'IcCardNumType': 200, 'IoPutTime': 40000,
                     'Alarmtime1': '1 8:0-18:30', 'SLightTime': 'l' * 30}, prefill=0x5A,
               checks=[('IcCardNumType', -56), ('Tempeuture', 37.25), ('OffsetTemp', -0.5),
                       ('IoPutTime', 40000 - 65536), ('SLightTime', 'l' * 19)])]
    c += [Case('door-texts-long', DOOR, 'SmartFaceDoorConfig', 'NetWork.SmartFaceDoor',
               body={'Tempeuture': '123456.75', 'OffsetTemp': '36.5x', 'ELightTime': 'e' * 19,
                     'SmartTimePeriod': [{'TimeBegin': ' ' * 40 + '08:30'}, {'TimeBegin': '123:456'}]},
               prefill=0xA5, checks=[('Tempeuture', 123456.0), ('OffsetTemp', 36.5), ('ELightTime', 'e' * 19)])]
    c += [Case('door-empty', DOOR, 'SmartFaceDoorConfig', 'NetWork.SmartFaceDoor', body={}, prefill=0x5A)]
    c += randoms(DOOR, DOOR.name, 'NetWork.SmartFaceDoor', 3, DOOR.name)

    c += [Case('calibration-low-byte', CAL_PARAM, 'CalibrationCameraParam', 'Calibration.CameraParameter',
               body={'Calibation': 260}, checks=[('Calibation', 4)])]
    c += [Case('ptz-cmd', CAL_PTZ, 'CalibrationPTZInfo', 'Calibration.PTZINFO', body={'Cmd': -1, 'ZoomStep': 3},
               prefill=0x5A, checks=[('Cmd', -1)])]
    c += [Case('sub-cam', CAL_SUB_CAM, 'CalibrationSubCamConnect', 'Calibration.SubCamConnect',
               body={'ConnectCmd': 257, 'SlaveIP': '0x0100007F', 'UserName': 'u' * 40, 'Password': 'p' * 31},
               prefill=0x5A, checks=[('ConnectCmd', 1), ('SlaveIP', 0), ('UserName', 'u' * 31)])]
    c += [Case('follow-three', FOLLOW_RESULT, 'PointFollowResult', 'PointFollow.GetResult',
               body={'Number': 2, 'Point': [{'ID': 1, 'x': 2, 'y': 3}, {'ID': 4}, {'y': 9}],
                     'OutPoint': 'x'}, prefill=0x5A,
               checks=[('Point[2].y', 9), ('Point[3].ID', 0), ('Point[511].y', 0), ('OutPoint[0].x', 0)])]
    c += [Case('linkage-last-enable', AREA_LINKAGE, 'AreaLinkageSetInfo', 'AreaLinkage.SetInfo',
               body={'Struct': [{'Enable': 1, 'IpAddr': '0x0A000001', 'Port': 80 + i, 'PresetNum': 300,
                                 'AreaNum': i} for i in range(9)] + [{'Enable': 0, 'IpAddr': 'ten'}]},
               prefill=0x5A, checks=[('Enable', 0), ('IpAddr[8]', 0x0A000001), ('Port[3]', 83), ('PresetNum[0]', 44),
                                     ('AreaNum[8]', 8), ('IpAddr[9]', 0x5A5A5A5A)])]
    c += [Case('linkage-short', AREA_LINKAGE, 'AreaLinkageSetInfo', 'AreaLinkage.SetInfo',
               body={'Struct': [{'Enable': 1, 'IpAddr': '0x0a000002'}]}, prefill=0x5A,
               checks=[('Enable', 0), ('IpAddr[0]', 0x0A000002), ('IpAddr[1]', 0x5A5A5A5A), ('Port[1]', 0)])]
    c += [Case('naming-cut', NAMING_GET, 'NamingGetInfo', 'Naming.GetInfo',
               body={'Enable': 255, 'ArrayRes': 'a' * 200}, prefill=0x5A, checks=[('Enable', -1)])]
    for rec, member in [(CAL_PARAM, 'Calibration.CameraParameter'), (CAL_SUB_CAM, 'Calibration.SubCamConnect'),
                        (CAL_AREA, 'Calibration.AreaRect'), (CAL_PTZ, 'Calibration.PTZINFO'),
                        (FOLLOW_SET, 'PointFollow.SetInfo'), (NAMING_SET, 'Naming.SetInfo'),
                        (NAMING_GET, 'Naming.GetInfo'), (AREA_LINKAGE, 'AreaLinkage.SetInfo')] + [
            (r, 'Calibration.Mode') for r in CAL_SINGLES]:
        c += randoms(rec, rec.name, member, 2, rec.name)
    c += randoms(FOLLOW_RESULT, FOLLOW_RESULT.name, 'PointFollow.GetResult', 1, 'follow')
    return c


def info_cases():
    c = []
    c += [Case('disks-two', FORMAT_INFO, 'StorageFormatInfo', 'Storage.format',
               body={'DiskNum': 2, 'AllInfo': [{'DiskType': 1, 'SdNumber': 4}, {'FreeCapability': 9}]},
               prefill=0x5A, checks=[('AllInfo[1].FreeCapability', 9), ('AllInfo[2].DiskType', 0x5A5A5A5A)])]
    c += [Case('disks-ten', FORMAT_INFO, 'StorageFormatInfo', 'Storage.format',
               body={'DiskNum': 10, 'AllInfo': [{'DiskType': i} for i in range(10)]}, prefill=0x5A,
               checks=[('AllInfo[7].DiskType', 7)])]
    c += [Case('disks-negative', FORMAT_INFO, 'StorageFormatInfo', 'Storage.format',
               body={'DiskNum': -1, 'AllInfo': [{'DiskType': 3}]}, prefill=0x5A)]
    c += [Case('format-three', FORMAT_REQUEST, 'StorageFormatRequest', 'Storage.format',
               body={'SdCount': 3, 'SdNumber': [{'num': 1}, {'num': 2}, {'num': 3}, {'num': 4}]}, prefill=0x5A,
               checks=[('SdNumber[2].num', 3), ('SdNumber[3].num', 0x5A5A5A5A)])]
    c += [Case('format-many', FORMAT_REQUEST, 'StorageFormatRequest', 'Storage.format',
               body={'SdCount': 99, 'SdNumber': [{'num': i} for i in range(20)]}, prefill=0x5A,
               checks=[('SdNumber[11].num', 11)])]
    c += [Case('telecom', DEVICE_INFO_SYS, 'SystemDeviceInfo', 'System.DeviceInfo',
               body={'DeviceName': 'n' * 70, 'Param4': 'top', 'telecom': {'Param5': 't5'}}, prefill=0x5A,
               checks=[('telecom/Param4', ''), ('telecom/Param5', 't5'), ('DeviceName', 'n' * 63)])]
    c += [Case('basic-host', BASIC_INFO, 'NetBasicInfo', 'NetWork.BasicInfo',
               body={'HostIP': '192.168.1.10', 'EleZoomLens': 2, 'MAC': 'm' * 40}, prefill=0x5A,
               checks=[('HostIP', 0x5A5A5A5A), ('EleZoomLens', True)])]
    c += [Case('magic-long', MAGIC_BASE, 'NetMagicBaseInfo', 'NetWork.MagicBaseInfo',
               body={'RegHttpsAddr': 'h' * 200, 'SnNo': 's' * 20}, prefill=0x5A,
               checks=[('RegHttpsAddr', 'h' * 127), ('SnNo', 's' * 19)])]
    c += [Case('memory-len', QUANTU_MEMORY, 'QuanTuMemoryConfig', 'QuanTu.Memory.[1]',
               body={'type': 2, 'len': 99999, 'data': 'd' * 40000}, prefill=0x5A,
               checks=[('len', 99999), ('data', 'd' * 32767)])]
    for rec, member in ((QUANTU_ENCRYPT, 'QuanTu.Encrypt'), (OSD_SWITCH, 'OSD.SWITCH'), (LOW_FRAME, 'Smart.lowFrame'),
                        (EXPOSURE_MS, 'Exposure.Ms'), (EXPOSURE_MUIT, 'Exposure.Muit'), (AWB, 'AwbAuto.Mode'),
                        (FORMAT_INFO, 'Storage.format'), (FORMAT_REQUEST, 'Storage.format'),
                        (DEVICE_INFO_SYS, 'System.DeviceInfo'), (MAGIC_BASE, 'NetWork.MagicBaseInfo'),
                        (BASIC_INFO, 'NetWork.BasicInfo')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    c += randoms(QUANTU_MEMORY, QUANTU_MEMORY.name, 'QuanTu.Memory.[ff]', 1, 'memory')
    return c


def human_cases():
    c = []
    c += [Case('motion-face-times', HUMAN_MOTION, 'SmartHumanMotionDetectConfig', 'SmartDetection.HumanMotionDetect',
               body={'FaceTime1': '200 8:30-17:45', 'FaceTime2': '-1 1:2', 'FaceTime3': '1 3:4-5:6',
                     'MDArea': [{'x': 70000}, None], 'Sensitivity': 5, 'ShowHuman': 1}, prefill=0x5A,
               checks=[('MDArea[0].x', 70000 - 65536), ('MDArea[3].h', 0), ('ShowHuman', 1)])]
    c += [Case('cross-sensitivity', HUMAN_CROSS, 'SmartHumanCrossLineConfig', 'SmartDetection.HumanCrossLine',
               body={'Sensitivity': '0x0000000A', 'Enable': True, 'x1': -4, 'FaceTime1': '1 23:59-0:0'},
               prefill=0x5A, checks=[('Sensitivity', 10)])]
    c += [Case('cross-face-name', HUMAN_CROSS, 'SmartHumanCrossLineConfig', 'SmartDetection.FaceCrossLine',
               body={'Sensitivity': 10, 'ShowHuman': 'yes'}, prefill=0x5A,
               checks=[('Sensitivity', 0x5A5A5A5A), ('ShowHuman', 1)])]
    c += [Case('check-days', CHECK_INFO, 'NetCheckInfoConfig', 'NetWork.CheckInfo',
               body={'CheckTimeList': [{'CheckTime1': '8:30-17:45', 'CheckTime2': '1:2'}, {'CheckTime1': '9:0-10:0'},
                                       {'CheckTime2': '1 8:30-9:00'}],
                     'WeekFlag': '1111111x'}, prefill=0x5A,
               checks=[('WeekFlag', '1111111')])]
    c += [Case('wifi-scan-three', WIFI, 'NetWIFIConnectConfig', 'NetWork.WIFI',
               body={'ScanListNum': 3, 'ScanList': [{'Ssid': 'a'}, {'WFEnc': 2}, {'Ssid': 's' * 50}, {'Ssid': 'd'}],
                     'HostIP': '0xC0A8010A', 'Submask': '0x00ffffff', 'GateWay': '192.168.1.1',
                     'SSIDName': 'n' * 40, 'PswText': 'k' * 70}, prefill=0x5A,
               checks=[('HostIP', 0xC0A8010A), ('Submask', 0x00FFFFFF), ('GateWay', 0x5A5A5A5A),
                       ('ScanList[2].Ssid', 's' * 35), ('SSIDName', 'n' * 35), ('PswText', 'k' * 64)])]
    c += [Case('wifi-scan-many', WIFI, 'NetWIFIConnectConfig', 'NetWork.WIFI',
               body={'ScanListNum': 150, 'ScanList': [{'WFCertify': i} for i in range(150)],
                     'HostIP': '0x' + '0' * 14 + '1'}, prefill=0x5A,
               checks=[('ScanList[99].WFCertify', 99), ('HostIP', 0)])]
    c += [Case('platform-long', PLATFORM, 'NetPlatformConfig', 'NetWork.PlatformConfig',
               body={'ServerUrl': 'u' * 80, 'ServerPort': 7000, 'Password': 'p' * 40}, prefill=0x5A,
               checks=[('ServerUrl', 'u' * 66), ('Password', 'p' * 31)])]
    for rec, member in ((HUMAN_MOTION, 'SmartDetection.HumanMotionDetect'),
                        (HUMAN_CROSS, 'SmartDetection.HumanCrossLine'), (CHECK_INFO, 'NetWork.CheckInfo'),
                        (WIFI, 'NetWork.WIFI'), (WIFI_STAT, 'NetWork.WIFIConnectStat'),
                        (PLATFORM, 'NetWork.PlatformConfig')):
        c += randoms(rec, rec.name, member, 3, rec.name)
    return c


PARITY = [('None', 0), ('Odd', 1), ('Even', 2), ('Mark', 3), ('Space', 4)]


class CommAttr:
    """Four words as "Attribute" [word 3, parity name of word 2, word 0, word 1]."""
    size, align = 16, 4
    parity = Enum(PARITY)
    slots = ((0, 3, I32), (1, 2, parity), (2, 0, I32), (3, 1, I32))

    def read(self, v, buf, off):
        for element, word, kind in self.slots:
            kind.read(get(v, element), buf, off + 4 * word)

    def write(self, buf, off):
        return [kind.write(buf, off + 4 * word) for _, word, kind in self.slots]

    def rand(self, rng, buf, off):
        for _, word, kind in self.slots:
            kind.rand(rng, buf, off + 4 * word)


COMM = Record('CommConfig', 52, [('ProtocolName', Text(32)), ('PortNo', I32), ('Attribute', CommAttr())])
COMM_ALL = Record('CommConfigAll', 104, [((), Array(COMM, 2))])
PTZ = Record('CONFIG_PTZ', 60, [('ProtocolName', Text(32)), ('DeviceNo', I32), ('NumberInMatrixs', I32),
                                ('PortNo', I32), ('Attribute', CommAttr())])
PTZ_ALL = Record('PTZConfigAll', 1920, [((), All(PTZ))])
RS485_ALL = Record('RS485ConfigAll', 1920, [((), All(PTZ))])
CAR_INPUT = Record('CarInputConfig', 20, [('StatusType', I32), ('Exist', BOOL), ('Enable', BOOL), ('InputType', I32),
                                          ('Addr', I32), ('SensorType', I32)])
CAR_INPUTS = Record('CarInputExchangeConfig', 320, [((), All(CAR_INPUT, 16))])
CAR_DELAY = Record('CarDelayTimeConfig', 12, [('StartDelayEnable', BOOL), ('CloseDelayEnable', BOOL),
                                              ('TimeStartDelay', I32), ('TimeCloseDelay', I32)])
CAR_GPS = Record('CarGPSTimingConfig', 12, [('Enable', BOOL), ('TimeChange', I32), ('UpdatePeriod', I32)])
CAR_BOOT = Record('SDK_CarBootTypeConfig', 172, [
    ('BootType', I32), ('SparkWortConfig', Record('CarSparkWorkConfig', 32, [
        ('BootDelayMinute', I32), ('ShutDelayMinute', I32), pad(24)])),
    ('TimingWorkConfig', Record('CarTimingWorkConfig', 56, [('WorkSection1', SECTION), ('WorkSection2', SECTION)])),
    pad(80)])
RUN_STATE = Record('PtzRunState', 8, [('Running', BOOL), ('LineID', I32)])
PRESET_STATE = Record('PtzPresetState', 8, [('Enable', BOOL), ('PresetID', I32)])
PTZ_STATE = Record('PtzStateConfig', 48, [(k, RUN_STATE) for k in (
    'TourState', 'PatternState', 'ScanState', 'PanonState')] + [('PresetState', PRESET_STATE),
                                                                ('PoweroffState', PRESET_STATE)])
PTZ_STATE_ALL = Record('PtzStateConfigAll', 1540, [('Enable', BOOL), ('PtzState', All(PTZ_STATE))])


def serial_cases():
    c = []
    c += [Case('attribute-order', COMM_ALL, 'CommConfigAll', 'Uart.Comm',
               body=[{'ProtocolName': 'p' * 40, 'Attribute': [9600, 'None', 8, 1]}], prefill=0x5A,
               checks=[('[0].Attribute', [9600, 'None', 8, 1]), ('[0].ProtocolName', 'p' * 31),
                       ('[1].Attribute', [0, 'Space', 0, 0]), ('[1].ProtocolName', '')])]
    c += [Case('attribute-text', PTZ, 'CONFIG_PTZ', 'Uart.PTZ.[0]',
               body={'Attribute': ['9600', 'even', 7], 'DeviceNo': 3}, prefill=0x5A,
               checks=[('Attribute', [0, 'Even', 7, 0])])]
    c += [Case('ptz-null-kept', PTZ_ALL, 'PTZConfigAll', 'Uart.PTZ',
               body=[{'PortNo': i} for i in range(5)] + [None, {'Attribute': [1, 'Mark']}], prefill=0x5A,
               checks=[('[4].PortNo', 4), ('[5].PortNo', 0x5A5A5A5A), ('[7].PortNo', 0x5A5A5A5A)])]
    c += [Case('car-inputs', CAR_INPUTS, 'CarInputExchangeConfig', 'Car.InputExchange',
               body=[None, {'Exist': 1, 'Addr': 7}] + [{}] * 20, prefill=0x5A,
               checks=[('[0].Addr', 0x5A5A5A5A), ('[1].Addr', 7), ('[15].Addr', 0)])]
    c += [Case('boot-sections', CAR_BOOT, 'SDK_CarBootTypeConfig', 'Car.BootType',
               body={'BootType': 2, 'TimingWorkConfig': {'WorkSection1': '1 08:00:00-18:30:00'},
                     'SparkWortConfig': {'ShutDelayMinute': 5}}, prefill=0x5A,
               checks=[('TimingWorkConfig.WorkSection1', (1, 8, 0, 0, 18, 30, 0))])]
    for rec, member in ((COMM_ALL, 'Uart.Comm'), (PTZ, 'Uart.PTZ.[1]'), (PTZ_ALL, 'Uart.PTZ'),
                        (RS485_ALL, 'Uart.RS485'), (CAR_INPUTS, 'Car.InputExchange'), (CAR_DELAY, 'Car.DelayTime'),
                        (CAR_GPS, 'Car.GPSTiming'), (CAR_BOOT, 'Car.BootType'), (PTZ_STATE_ALL, 'PtzState')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


REMOTE_SERVER = Record('RemoteServer', 204, [('Name', Text(64)), ('Address', HEX), ('Port', I32),
                                             ('UserName', Text(64)), ('Password', Text(64)), ('Anonymity', BOOL)])
MEGA = Record('NetPlatMegaConfig', 120, [
    ('Enable', BOOL), ('NetMEnable', BOOL), ('ServerIP', HEX), ('ServerPort', I32), ('DeviceId', Text(32)),
    ('UserName', Text(24)), ('Passwd', Text(32))] + [(k, I32) for k in (
        'MaxCon', 'VideoPort', 'AudioPort', 'MsgPort', 'UpdatePort')])
XINWANG = Record('NetPlatXinWangConfig', 80, [
    ('Enable', BOOL), ('SyncTime', BOOL), ('SubStream', BOOL), ('ServerIP', HEX), ('ServerPort', I32),
    ('DownLoadPort', I32), ('Passwd', Text(32)), ('SID', Text(32))])
SHISOU = Record('NetPlatShiSouConfig', 336, [('Enable', BOOL), ('Server', REMOTE_SERVER), ('SID', Text(128))])
VVEYE = Record('NetPlatVVEyeConfig', 336, [('Enable', BOOL), ('CorpEnable', BOOL), ('Server', REMOTE_SERVER),
                                           ('DeviceName', Text(128))])


def text_objects(name, key, width, n):
    return Array(Record(name, width, [(key, Text(width))]), n)


KAINENG_USER = Record('KaiNengUserInfo', 680, [
    ('UserName', Text(16)), ('UserAddr', Text(128)), ('UserAttr', Text(16)), ('BelongUnit', Text(64)),
    ('BelongUnitPhone', Text(16)), ('PoliceUnit', Text(64)), ('PoliceUnitAddr', Text(128)),
    ('PoliceUnitPhone', Text(16)), ('PolicePhone', text_objects('PolicePhoneEntry', 'PolicePhone', 16, 4)),
    ('PolOrCenPhone', text_objects('PolOrCenPhoneEntry', 'PolOrCenPhone', 16, 2)), ('FTP', Text(64)),
    ('EMail', Text(64)), ('PoliceIP', HEX), ('HttpPort', I32)])
KAINENG_DEV = Record('KaiNengDevInfo', 120, [
    ('ProbeNum1', I8), ('ProbeNum2', I8), ('ProbeType', I8), ('GuardType', I8), ('AlarmTime', I32),
    ('GuardArea', I32), ('RemConAddr', Array(Array(I8, 4), 4)), ('LinDevAddr', Array(Array(I8, 4), 6)),
    ('ProbeAddr', Array(Array(I8, 4), 10)), ('GuardTime', text_objects('GuardTimeEntry', 'GuardTime', 9, 3))])
KAINENG_LINK = Record('KaiNengLinkInfo', 70, [((), Array(Record('KaiNengLink', 7, [
    ('Link', Array(Record('KaiNengLinkType', 1, [('LinkType', I8)]), 7))]), 10))])
KAINENG = Record('NetPlatKaiNengConfig', 872, [('UserInfo', KAINENG_USER), ('DevInfo', KAINENG_DEV),
                                               ('LinkInfo', KAINENG_LINK)])
SERVER_URL = Record('NetPlatServerUrlConfig', 177, [
    ('Enable', BOOL), ('ServerUrl', Text(64)), ('DevID', Text(16)), ('Password', Text(16)), ('DevModel', Text(16)),
    ('SerialNo', Text(64))])


def platform_cases():
    c = []
    c += [Case('mega-address', MEGA, 'NetPlatMegaConfig', 'NetPlat.MegaNet',
               body={'ServerIP': '0xC0A8010A', 'UserName': 'u' * 30, 'MaxCon': 4}, prefill=0x5A,
               checks=[('ServerIP', 0xC0A8010A), ('UserName', 'u' * 23)])]
    c += [Case('xinwang-number-ip', XINWANG, 'NetPlatXinWangConfig', 'NetPlat.XinWang',
               body={'ServerIP': 16777343, 'SID': 's' * 40}, prefill=0x5A, checks=[('ServerIP', 0x5A5A5A5A)])]
    c += [Case('shisou-no-server', SHISOU, 'NetPlatShiSouConfig', 'NetPlat.ShiSou', body={'Enable': True},
               prefill=0x5A, checks=[('Server.Address', 0x5A5A5A5A), ('Server.Port', 0), ('Server.Name', ''),
                                     ('Server.Anonymity', 0)])]
    c += [Case('kaineng-bytes', KAINENG, 'NetPlatKaiNengConfig', 'NetPlat.KaiNeng',
               body={'DevInfo': {'RemConAddr': [[-64, -88, 1, 10], [192, 168]], 'ProbeNum1': 200,
                                 'GuardTime': [{'GuardTime': 'g' * 12}]},
                     'UserInfo': {'PolicePhone': ['110', '120'], 'PolOrCenPhone': [{'PolOrCenPhone': '119'}],
                                  'PoliceIP': 'x'},
                     'LinkInfo': [{'Link': [{'LinkType': 255}]}]}, prefill=0x5A,
               checks=[('DevInfo.RemConAddr[0]', [-64, -88, 1, 10]), ('DevInfo.RemConAddr[1]', [-64, -88, 0, 0]),
                       ('DevInfo.ProbeNum1', -56), ('DevInfo.GuardTime[0].GuardTime', 'g' * 8),
                       ('UserInfo.PolicePhone[1].PolicePhone', ''), ('UserInfo.PoliceIP', 0x5A5A5A5A),
                       ('LinkInfo[0].Link[0].LinkType', -1)])]
    for rec, member in ((MEGA, 'NetPlat.MegaNet'), (XINWANG, 'NetPlat.XinWang'), (SHISOU, 'NetPlat.ShiSou'),
                        (VVEYE, 'NetPlat.VVEye'), (KAINENG, 'NetPlat.KaiNeng'), (SERVER_URL, 'ServerUrl')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['serial'] = serial_cases
FAMILIES['platform'] = platform_cases
class Constant:  # members written with a fixed value and never read
    size, align = 0, 1

    def __init__(self, members):
        self.members = members

    def read(self, v, buf, off):
        pass

    def write(self, buf, off):
        return dict(self.members)

    def rand(self, rng, buf, off):
        pass


MON_MODE = [('TCP', 0), ('UDP', 1), ('MCAST', 2)]
TRANSFER_PLAN = [('AutoAdapt', 0), ('Quality', 1), ('Fluency', 2), ('Transmission', 3)]
NET_COMMON = MergedRecord('NetCommonConfig', 276, [
    ('HostName', Text(64)), ('HostIP', HEX), ('Submask', HEX), ('GateWay', HEX)] + [(k, I32) for k in (
        'HttpPort', 'TCPPort', 'SSLPort', 'UDPPort', 'TCPMaxConn')] + [
    ('MonMode', Enum(MON_MODE)), ('MaxBps', I32), ('TransferPlan', Enum(TRANSFER_PLAN)), ('UseHSDownLoad', BOOL),
    ('MAC', Text(32)), ('UserName', Text(64)), ('PassWd', Text(64)), ('SubIpEnable', I32),
    ((), Constant({'EncryptType': 0}))])
IP_FILTER = Record('NetIPFilterConfig', 516, [('Enable', BOOL), ('Banned', Array(HEX, 64)),
                                              ('Trusted', Array(HEX, 64))])
MULTICAST = Record('SDK_NetMultiCastConfig', 208, [('Enable', BOOL), ('Server', REMOTE_SERVER)])
PPPOE = Record('SDK_NetPPPoEConfig', 212, [('Enable', BOOL), ('Server', REMOTE_SERVER), ('HostIP', HEX)])
DDNS = Record('SDK_NetDDNSConfig', 336, [('Enable', BOOL), ('Online', BOOL), ('DDNSKey', Text(64)),
                                         ('HostName', Text(64)), ('Server', REMOTE_SERVER)])
DDNS_ALL = Record('SDK_NetDDNSConfigALL', 1680, [((), Array(DDNS, 5))])
FTP = Record('SDK_FtpServerConfig', 472, [('Enable', BOOL), ('Server', REMOTE_SERVER), ('Directory', Text(260)),
                                          ('MaxFileLen', I32)])
HTTP_API = Record('_SDK_HTTPAPI_CONFIG_S', 1248, [(k, Text(128) if k.endswith('Address') else I32) for k in (
    'CaptureEnabled', 'CaptureAddress', 'CaptureType', 'FaceInfo', 'CompareInfo', 'FacePicture',
    'BackgroundPicture', 'PersonPhoto', 'IDPhoto', 'ResendTimes', 'RegisterEnabled', 'RegisterAddress',
    'HeartbeatEnabled', 'HeartbeatAddress', 'HeartbeatInterval', 'ActivelyAddress', 'ReportAddress',
    'CentralConnection', 'CentralAddress', 'SignCheck', 'OperationType', 'VerifyAddress', 'NotifyAddress',
    'HistoryAddress', 'HTTPVersion')] + [('DeviceId', Text(32))])
SENIOR = Record('SDK_NetSeniorSet', 56, [(k, I32) for k in (
    'MaxAgc', 'AutoMaxDGainExLevel', 'AutoMaxDGainEx', 'AutoMaxAGainEx', 'AutoExposureEx', 'ExpTimeMax', 'AutoAwb',
    'AwbRed', 'AwbGreen', 'AwBblue', 'AntiFog', 'AntiFalseColor', 'AntiDIS', 'Rotate')])
NET_ENABLE = Record('NetEnableConfig', 1, [('Enable', BOOL)])
NTP = Record('SDK_NetNTPConfig', 224, [('Enable', BOOL), ('Server', REMOTE_SERVER)] + [(k, I32) for k in (
    'UpdatePeriod', 'TimeZone', 'TimeZoneConversionMode', 'RtcEnble')])
EMAIL = Record('SDK_NetEmailConfig', 524, [
    ('Enable', BOOL), ('MailServer', REMOTE_SERVER), ('UseSSL', BOOL), ('SendAddr', Text(32)),
    ('Recievers', Array(Text(32), 5)), ('Title', Text(64)), ('Schedule', Array(SECTION, 2))])
DHCP = Record('NetDHCPConfig', 33, [('Enable', BOOL), ('Interface', Text(32))])
DHCP_ALL = Record('NetDHCPConfigAll', 132, [((), Array(DHCP, 4))])
ALARM_SERVER = Record('NetAlarmServerConfig', 276, [('Enable', BOOL), ('Protocol', Text(64)),
                                                    ('Server', REMOTE_SERVER), ('Alarm', BOOL), ('Log', BOOL)])
ALARM_SERVER_ALL = Record('NetAlarmServerConfigAll', 1380, [((), Array(ALARM_SERVER, 5))])
DNS = Record('NetDNSConfig', 8, [('Address', HEX), ('SpareAddress', HEX)])
ARSP = Record('NetARSPConfig', 344, [('Enable', BOOL), ('ARSPKey', Text(64)), ('Interval', I32), ('URL', Text(64)),
                                     ('Server', REMOTE_SERVER), ('HttpPort', I32)])
ARSP_ALL = Record('NetARSPConfigAll', 1720, [((), Array(ARSP, 5))])


def network_cases():
    c = []
    c += [Case('common-names', NET_COMMON, 'NetCommonConfig', 'NetWork.NetCommon',
               body={'MonMode': 'udp', 'TransferPlan': 'Best', 'EncryptType': 5, 'HostIP': '192.168.1.10',
                     'Submask': '0x00FFFFFF', 'HostName': 'h' * 70}, prefill=0x5A,
               checks=[('MonMode', 1), ('TransferPlan', 3), ('HostIP', 0x5A5A5A5A), ('Submask', 0x00FFFFFF),
                       ('HostName', 'h' * 63)])]
    c += [Case('common-unknown-mode', NET_COMMON, 'NetCommonConfig', 'NetWork.NetCommon',
               body={'MonMode': 'SCTP'}, prefill=0x07, checks=[('MonMode', 2)])]
    c += [Case('ddns-two', DDNS_ALL, 'SDK_NetDDNSConfigALL', 'NetWork.NetDDNS',
               body=[{'Enable': True, 'Server': {'Name': 'n1', 'Address': '0x01020304'}}, {'Online': True}],
               prefill=0x5A, checks=[('[0].Server.Name', 'n1'), ('[0].Server.Address', 0x01020304),
                                     ('[2].Enable', 0), ('[4].Server.Port', 0), ('[4].Server.Address', 0x5A5A5A5A)])]
    c += [Case('filter-empty', IP_FILTER, 'NetIPFilterConfig', 'NetWork.NetIPFilter', body={}, prefill=0,
               checks=[('Banned[63]', 0)])]
    c += [Case('filter-short', IP_FILTER, 'NetIPFilterConfig', 'NetWork.NetIPFilter',
               body={'Banned': ['0x0A000001', 7], 'Trusted': None}, prefill=0x5A,
               checks=[('Banned[0]', 0x0A000001), ('Banned[1]', 0x5A5A5A5A)])]
    c += [Case('email-lists', EMAIL, 'SDK_NetEmailConfig', 'NetWork.NetEmail',
               body={'Recievers': ['a@b', 'r' * 40], 'Schedule': ['1 08:00:00-18:00:00'], 'Title': 't'},
               prefill=0x5A, checks=[('Recievers[1]', 'r' * 31), ('Recievers[4]', ''),
                                     ('Schedule[0]', (1, 8, 0, 0, 18, 0, 0))])]
    c += [Case('ftp-directory', FTP, 'SDK_FtpServerConfig', 'NetWork.NetFTP',
               body={'Directory': 'd' * 300, 'Server': {'Port': 21, 'Anonymity': True}}, prefill=0x5A,
               checks=[('Directory', 'd' * 259), ('Server.Port', 21), ('Server.Anonymity', 1)])]
    for rec, member in ((NET_COMMON, 'NetWork.NetCommon'), (IP_FILTER, 'NetWork.NetIPFilter'),
                        (MULTICAST, 'Multicast'), (PPPOE, 'NetWork.NetPPPoE'), (DDNS_ALL, 'NetWork.NetDDNS'),
                        (FTP, 'NetWork.NetFTP'), (HTTP_API, 'HttpParam.Common'), (SENIOR, 'NetWork.SeniorSet'),
                        (NET_ENABLE, 'Enable'), (NTP, 'NetWork.NetNTP'), (EMAIL, 'NetWork.NetEmail'),
                        (DHCP_ALL, 'NetWork.NetDHCP'), (ALARM_SERVER_ALL, 'NetWork.AlarmServer'),
                        (DNS, 'NetWork.NetDNS'), (ARSP_ALL, 'NetWork.NetARSP')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['network'] = network_cases
CAP_KEYS = [('D1', 'D1'), ('960H', '960H'), ('720P', '720P'), ('1080P', '1080P'), ('CIF', 'CIF'), ('HD1', 'HD1'),
            ('Play', 'MaxPlayback'), ('DigiTal', 'MaxDigitalChn'), ('960PChn', '960P'), ('3MChn', '3M'),
            ('5MChn', '5M'), ('WUXGAChn', 'WUXGA'), ('1080N', '1080N'), ('4M', '4M'), ('720N', '720N'),
            ('WSVGA', 'WSVGA')]
RES_CAPS = Record('ChnResolutionCaps', 32, [(alone, I8) for _, alone in CAP_KEYS] + [pad(16)])
MODE_CAPS = Record('ChnModeCaps', 64, [('DigitalCap' + k, I8) for k, _ in CAP_KEYS] + [pad(16)] +
                   [('AnalogCap' + k, I8) for k, _ in CAP_KEYS] + [pad(16)])
CHANNEL_MODES = ['CIFMode', 'HD1Mode', 'D1Mode', '960HMode', '720PMode', '1080PMode', '960PMode', 'WUXGAMode',
                 '3MMode', '5MMode', '1080NMode', '4MMode', '6MMode', '8MMode', '12MMode', '4KMode', '720NMode',
                 'WSVGAMode', 'Res2Mode', 'Res3Mode', 'Res4Mode', 'Res5Mode', 'Res6Mode']
DECODER = Record('NetDecorderConfig', 212, [
    ('Enable', BOOL), ('UserName', Text(64)), ('PassWord', Text(64)), ('IPAddress', Text(64)),
    ('Protocol', Enum([('TCP', 0), ('UDP', 1)])), ('Port', I32), ('Channel', I32), ('Interval', I32)])
DECODER_ALL = Record('NetDecorderConfigAll', 6784, [((), Array(DECODER, 32))])
DECODER_V3 = Record('NetDecorderDevice_V3', 604, [
    ('Enable', BOOL), ('UserName', Text(64)), ('PassWord', Text(64)), ('IPAddress', Text(128)),
    ('Protocol', Enum([('NAT', 3), ('VENDORX', 4), ('ONVIF', 1), ('TCP', 0), ('ALL', 6), ('MAC', 2),
                       ('ONVIF-Default', 128), ('RTSP', 5)])), ('Port', I32), ('Channel', I32), ('Interval', I32),
    ('ConfName', Text(64)), ('DevType', Enum([('IPC', 0), ('DVR', 1), ('HVR', 2), ('POEIPC', 3), ('RTSP', 5)])),
    ('StreamType', Enum([('MAIN', 0), ('2END', 1), ('3IRD', 2), ('4RTH', 3), ('JPEG', 4)])),
    ('MainRtspUrl', Text(128)), ('SubRtspUrl', Text(128))])
CHN_MODE = Record('NetDecorderChnModeConfig', 2056, [('TotalChnsModeNum', I32),
                                                     ('TotalChnsMode', Array(MODE_CAPS, 32)), ('CurChnsMode', I32)])
CAPS_TABLE = Record('ChnModeCapsTable', 2944, [(m, Array(RES_CAPS, 4)) for m in CHANNEL_MODES])
PRE_HVR = Record('PreHVRCapModeConfig', 64, [('PreHVRCapMode', MODE_CAPS)])
CHN_STATUS = Record('NetDecorderChnStatus', 214, [('ChnName', Text(64)), ('MaxRes', Text(50)), ('CurRes', Text(50)),
                                                  ('Status', Text(50))])
CHN_STATUS_ALL = Record('NetDecorderChnStatusAll', 6848, [((), Array(CHN_STATUS, 32))])


def remote_cases():
    c = []
    c += [Case('remote-three', DECODER_ALL, 'NetDecorderConfigAll', 'NetWork.RemoteDevice',
               body=[{'Protocol': 'tcp', 'Port': 34567}, {'Protocol': 'SCTP'}, {'UserName': 'u' * 70}], prefill=0x5A,
               checks=[('[0].Protocol', 0), ('[1].Protocol', 1), ('[2].UserName', 'u' * 63), ('[3].Protocol', 1),
                       ('[31].Port', 0)])]
    c += [Case('v3-protocols', DECODER_V3, 'NetDecorderDevice_V3', 'Decoder',
               body={'Protocol': 'onvif', 'DevType': 'x', 'StreamType': '2end'}, prefill=0x5A,
               checks=[('Protocol', 1), ('DevType', 5), ('StreamType', 1)])]
    c += [Case('v3-onvif-default', DECODER_V3, 'NetDecorderDevice_V3', 'Decoder',
               body={'Protocol': 'ONVIF-Default'}, prefill=9, checks=[('Protocol', 128)])]
    c += [Case('caps-bytes', CHN_MODE, 'NetDecorderChnModeConfig', 'NetWork.ChnMode',
               body={'TotalChnsModeNum': 2, 'TotalChnsMode': [{'AnalogCapD1': 300, 'DigitalCapWSVGA': -3}]},
               prefill=0x5A, checks=[('TotalChnsMode[0].AnalogCapD1', 44), ('TotalChnsMode[0].DigitalCapWSVGA', -3),
                                     ('TotalChnsMode[31].AnalogCapD1', 0)])]
    c += [Case('status-names', CHN_STATUS_ALL, 'NetDecorderChnStatusAll', 'NetWork.ChnStatus',
               body=[{'ChnName': 'c' * 70, 'Status': 's' * 60}], prefill=0x5A,
               checks=[('[0].ChnName', 'c' * 63), ('[0].Status', 's' * 49), ('[1].ChnName', '')])]
    for rec, member in ((DECODER_ALL, 'NetWork.RemoteDevice'), (DECODER_V3, 'Decoder'),
                        (CHN_MODE, 'NetWork.ChnMode'), (CAPS_TABLE, 'Table'), (PRE_HVR, 'Ability.PreHVRCapMode'),
                        (CHN_STATUS_ALL, 'NetWork.ChnStatus')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['remote'] = remote_cases
MOBILE = Record('NetMobileConfig', 208, [('Enable', BOOL), ('Server', REMOTE_SERVER)])
UPNP = Record('NetUPnPConfig', 16, [('Enable', BOOL), ('State', BOOL), ('HTTPPort', I32), ('MediaPort', I32),
                                    ('MobilePort', I32)])
RTSP = Record('NetRTSPConfig', 412, [('IsServer', BOOL), ('IsClient', BOOL), ('Server', REMOTE_SERVER),
                                     ('Client', REMOTE_SERVER)])
DAS = Record('NetDASConfig', 264, [('Enable', BOOL), ('ServerAddr', Text(64)), ('Port', I32), ('UserName', Text(64)),
                                   ('Password', Text(64)), ('DeviceID', Text(64))])
SHORT_MSG = Record('NetShortMsgCfg', 56, [('Enable', BOOL), ('PhoneNum', Array(Text(16), 3)), ('SendTimes', I32)])
MMS = Record('NetMultimediaMsgCfg', 140, [
    ('Enable', BOOL), ('PhoneNum', Array(Text(16), 3)), ('GateWayDomain', Text(40)), ('GateWayPort', I32),
    ('MmscDomain', Text(40)), ('MmscPort', I32)])
NET_ORDER = Record('NetOrderConfig', 64, [('Enable', BOOL), ('NetCount', I32), ('NetOrder', Array(Record(
    'NetOrderItem', 8, [('NetType', I32), ('NetOrder', I32)]), 3)), pad(32)])
SDK_PLATFORM = Record('NetLocalSdkPlatformConfig', 144, [
    ('Enable', I32), ('ISP', I32), ('ServerName', Text(32)), ('ID', Text(32)), ('UserName', Text(32)),
    ('Password', Text(32)), ('Address', HEX), ('port', I32)])
GOD_EYE = Record('NetGodEyeConfig', 140, [('Enable', BOOL), ('MainServerName', Text(64)), ('MainPort', I32),
                                          ('ExServerName', Text(64)), ('ExPort', I32)])
DIG_SHOW = Record('NetDigManagerShowConfig', 4, [('DigManagerShow', Enum([('ShowNone', 0), ('ShowAll', 1)]))])
NAT = Record('NetNatConfig', 84, [('NatEnable', BOOL), ('QDeyeMTU', I32), ('Addr', Text(64)), ('Port', I32),
                                  ('DnsServer1', HEX), ('DnsServer2', HEX)])
VPN = Record('NetVPNConfig', 208, [('Enable', BOOL), ('ServiceIp', HEX), ('UserName', Text(64)),
                                   ('Password', Text(64)), ('addr', HEX), ('ServerName', Text(64)), ('port', I32)])
LOCAL_SEARCH = Record('LocalSearchInfo', 4, [('SearchProtocol', DECODER_V3.fields[4][1])])
POS = Record('NetPosConfig', 104, [
    ('Enable', BOOL), ('Devtype', Enum([('ManyLines', 0), ('OneLine', 1)])),
    ('Protocol', Enum([('TCP', 0), ('UDP', 1)])),
    ('Port', I32), ('SnapEnable', BOOL), ('StartLine', I32),
    ('WordEncodeType', Enum([('GB2312', 0), ('Unicode', 1), ('UTF-8', 2)])), ('KeyWordEnable', BOOL),
    ('SearchWrod', Array(Text(16), 4)), ('HideTime', I32), pad(4)])
POS_ALL = Record('NetPosConfigAll', 3328, [((), Array(POS, 32))])


def access_cases():
    c = []
    c += [Case('order-three', NET_ORDER, 'NetOrderConfig', 'NetWork.NetOrder',
               body={'NetOrder': [{'NetType': 2, 'NetOrder': 1}], 'NetCount': 1}, prefill=0x5A,
               checks=[('NetOrder[0].NetType', 2), ('NetOrder[2].NetOrder', 0)])]
    c += [Case('short-one-phone', SHORT_MSG, 'NetShortMsgCfg', 'NetWork.ShortMsg',
               body={'PhoneNum': ['110' + '9' * 20]}, prefill=0x5A,
               checks=[('PhoneNum[0]', '110' + '9' * 12), ('PhoneNum[2]', '')])]
    c += [Case('search-onvif-default', LOCAL_SEARCH, 'LocalSearchInfo', 'OPLocalSearch',
               body={'SearchProtocol': 'onvif-default'}, checks=[('SearchProtocol', 128)])]
    c += [Case('dig-show-unknown', DIG_SHOW, 'NetDigManagerShowConfig', 'NetWork.DigManagerShow',
               body={'DigManagerShow': 'Half'}, checks=[('DigManagerShow', 1)])]
    c += [Case('pos-words', POS_ALL, 'NetPosConfigAll', 'NetWork.Pos',
               body=[{'SearchWrod': ['a', 'b' * 20], 'WordEncodeType': 'utf-8'}, None], prefill=0x5A,
               checks=[('[0].SearchWrod[1]', 'b' * 15), ('[0].WordEncodeType', 2), ('[1].Port', 0),
                       ('[1].Devtype', 1)])]
    c += [Case('vpn-dotted', VPN, 'NetVPNConfig', 'NetWork.VPN', body={'ServiceIp': '10.0.0.1', 'addr': '0x0A000001'},
               prefill=0x5A, checks=[('ServiceIp', 0x5A5A5A5A), ('addr', 0x0A000001)])]
    for rec, member in ((MOBILE, 'NetWork.NetMobile'), (UPNP, 'NetWork.Upnp'), (RTSP, 'NetWork.RTSP'),
                        (DAS, 'NetWork.DAS'), (SHORT_MSG, 'NetWork.ShortMsg'), (MMS, 'NetWork.MultimediaMsg'),
                        (NET_ORDER, 'NetWork.NetOrder'), (SDK_PLATFORM, 'NetWork.LocalSdkPlatform'),
                        (GOD_EYE, 'NetWork.GodEye'), (DIG_SHOW, 'NetWork.DigManagerShow'), (NAT, 'NetWork.Nat'),
                        (VPN, 'NetWork.VPN'), (LOCAL_SEARCH, 'OPLocalSearch'), (POS_ALL, 'NetWork.Pos')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['access'] = access_cases
C7 = Record('NetC7PlatformConfig', 256, [('ServerAddr', Text(64)), ('ServerPort', I32), ('PUID', Text(32)),
                                         ('Password', Text(32)), ('Status', Text(124))])
KEYBOARD = Record('NetKeyboardConfig', 48, [('Enable', BOOL), ('TransProtocol', Text(7)), ('ListenPort', I32),
                                            ('ParserProtocol', Text(32)), ('deviceAddr', I32)])
SPVMN = Record('NetSPVMNConfig', 4712, [
    ('bCsEnable', BOOL), ('szCsIP', Text(65)), ('sCsPort', I16), ('sUdpPort', I16), ('szServerNo', Text(64)),
    ('szServerDn', Text(64)), ('szDeviceNO', Text(64)), ('szConnPass', Text(66)), ('iHsIntervalTime', I32),
    ('iRsAgedTime', I32), ('Camreaid', Array(Text(64), 32)), ('CamreaLevel', Array(I32, 32)),
    ('Alarmid', Array(Text(64), 32)), ('AlarmLevel', Array(I32, 32))] + [('uiAlarmState%sEnable' % k, HEX) for k in (
        'Gpin', 'Lose', 'Motion', 'Blind', 'Performance', 'Connect')])
PMS = Record('NetPMSConfig', 224, [('Enable', BOOL), ('ServName', Text(67)), ('Port', I32), ('BoxID', Text(152))])
KACONG = Record('NetKaCongConfig', 200, [('Enable', BOOL), ('ServerName', Text(67)), ('Port', I32),
                                         ('Username', Text(64)), ('Password', Text(64))])
HEARTBEAT = Record('NetQDHeartBeatConfig', 228, [('Enable', BOOL), pad(3), ('Interval', I32), ('ServerName', Text(64)),
                                                 ('Port', I32), ('Username', Text(64)), ('Password', Text(88))])
MONITOR = Record('NetMonitorPlatformConfig', 352, [('Enable', I32), ('ServerName', Text(64)), ('Port', I32), pad(24),
                                                   ('AgentId', Text(128)), ('Type', Text(128))])
P2P = Record('NetP2PServerConfig', 392, [('Enable', I32), ('Port', I32), ('ServerName', Text(64)), ('ID', Text(64)),
                                         ('Username', Text(64)), ('Password', Text(192))])


def platforms_cases():
    c = []
    c += [Case('spvmn-port-bits', SPVMN, 'NetSPVMNConfig', 'NetWork.SPVMN',
               body={'sCsPort': 70000, 'szCsIP': 'i' * 100, 'Camreaid': ['a', 'b', 'c'], 'AlarmLevel': [1] * 40},
               prefill=0x5A, checks=[('sCsPort', 4464), ('szCsIP', 'i' * 64), ('Camreaid[2]', 'c'),
                                     ('Camreaid[3]', ''), ('AlarmLevel[31]', 1)])]
    c += [Case('spvmn-port-negative', SPVMN, 'NetSPVMNConfig', 'NetWork.SPVMN', body={'sCsPort': 40000},
               checks=[('sCsPort', 40000 - 65536)])]
    c += [Case('keyboard-short', KEYBOARD, 'NetKeyboardConfig', 'NetWork.NetKeyboard',
               body={'TransProtocol': 'RS485x', 'ListenPort': 7}, prefill=0x5A,
               checks=[('TransProtocol', 'RS485x')])]
    c += [Case('keyboard-cut', KEYBOARD, 'NetKeyboardConfig', 'NetWork.NetKeyboard',
               body={'TransProtocol': 'TCPUDPX'}, prefill=0x5A, checks=[('TransProtocol', 'TCPUDP')])]
    for rec, member in ((C7, 'NetWork.C7Platform'), (KEYBOARD, 'NetWork.NetKeyboard'), (SPVMN, 'NetWork.SPVMN'),
                        (PMS, 'NetWork.PMS'), (KACONG, 'NetWork.KaCong'), (HEARTBEAT, 'NetWork.QDHeartBeat'),
                        (MONITOR, 'NetWork.MonitorPlatfrom'), (P2P, 'NetWork.AnjuP2P')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['platforms'] = platforms_cases
ASID = Record('NetAsidConfig', 460, [('command', Text(64)), ('type', Text(12)), ('asid', Text(128)),
                                     ('username', Text(64)), ('passwd', Text(64)), ('acme', Text(128))])
NIP2 = Record('NetNIP2Config', 8, [('Enable', I32), ('NIP2Enable', I32)])
ENABLE_PORT = Record('NetEnablePortConfig', 8, [('Enable', I32), ('Port', I32)])
WIFI_MODE = Record('NetWifiModeConfig', 4, [('AutoSwitchAPMode', I32)])
CONSUMER_OPTIONS = Record('ConsumerDeviceOptions', 2, [('CheckX1Remote', BOOL), ('KeyAudioTip', BOOL)])
OSD_TEXT = Record('OsdTextEntry', 144, [(k, I32) for k in ('Index', 'xPosition', 'yPosition', 'Channel')] +
                  [('String', Text(128))])
CONSUMER_DEVICE = Record('ConsumerAlarmDevice', 64, [('DevID', Text(16)), ('DevType', Text(16)), ('DevName', Text(32))])
DATA_REPORT = Record('NetDataReportConfig', 84, [('bEnable', BOOL), ('SerialType', I32), ('ServerType', I32),
                                                 ('ServerAddr', Text(64)), ('ServerPort', I32), ('ReportTime', I32)])
SERVER_ACCOUNT = Record('NetServerAccountConfig', 264, [('bEnable', BOOL), ('UserName', Text(64)),
                                                        ('Password', Text(67)), ('Port', I32),
                                                        ('ServerAddr', Text(64)), ('Describe', Text(64))])
ALARM_REPORT = Record('AlarmReportConfig', 72, [('Enable', BOOL), ('IntervalTime', I32), ('AlarmType', Text(64))])
DEV_COMMAND = Record('RemoteDevCommand', 36, [
    ('Cmd', Enum([('StartAddDev', 0), ('StopAddDev', 1), ('DeleteDev', 2), ('ChangeDevName', 3)])),
    ('Arg1', Text(16)), ('Arg2', Text(16))])
IPV6 = Record('NetIPv6Config', 168, [('Enable', BOOL), ('LocalLinkAddress', Text(32)), ('Address', Text(64)),
                                     ('Gateway', Text(67)), ('Prefix', I32)])
ONLINE_UPGRADE = Record('NetOnlineUpgradeConfig', 84, [
    ('Enable', I8), ('ServerAddr', Text(63)), ('ServerPort', I32),
    ('CheckFirmMode', Enum([('Manual', 0), ('StratUp', 1)]))] + [(k, I8) for k in (
        'AutoUpgrade', 'AutoUpgradeImp', 'IgnoreAllVersion', 'IgnoreCurVersion')] + [
    ('IgnoreCurTime', HEX), ('JustImpVersion', I8)])
RELAY = Record('NetRelayPlatformConfig', 984, [('Enable', I32)] + [(k, Text(n)) for k, n in (
    ('DevID', 64), ('DevKey', 64), ('ManufacturerNo', 64), ('Mode', 64), ('GroupAddr', 128), ('ProvinceAddr', 128),
    ('NatIP', 64))] + [('NatPort', I32), ('BackupNatIP', Text(64)), ('BackupNatPort', I32), ('TurnIP', Text(64)),
                       ('TurnPort', I32), ('BackupTurnIP', Text(64)), ('BackupTurnPort', I32), ('FtpIP', Text(64)),
                       ('FtpPort', I32), ('FtpAccount', Text(64)), ('FtpPassword', Text(64))])


def records_cases():
    c = []
    c += [Case('upgrade-bytes', ONLINE_UPGRADE, 'NetOnlineUpgradeConfig', 'OnlineUpgrade',
               body={'Enable': 200, 'CheckFirmMode': 'stratup', 'IgnoreCurTime': '0x0000FFFF', 'ServerAddr': 's' * 70},
               prefill=0x5A, checks=[('Enable', -56), ('CheckFirmMode', 1), ('IgnoreCurTime', 0xFFFF),
                                     ('ServerAddr', 's' * 62)])]
    c += [Case('command-unknown', DEV_COMMAND, 'RemoteDevCommand', 'RemoteDevCmd', body={'Cmd': 'Reboot'},
               prefill=0x5A, checks=[('Cmd', 3)])]
    c += [Case('asid-last-text', ASID, 'NetAsidConfig', 'Asid', body={'acme': 'a' * 200}, prefill=0x5A,
               checks=[('acme', 'a' * 127)])]
    for rec, member in ((ASID, 'Asid'), (NIP2, 'NIP2'), (ENABLE_PORT, 'EnablePort'), (WIFI_MODE, 'WifiMode'),
                        (CONSUMER_OPTIONS, 'Options'), (OSD_TEXT, 'OsdText'), (CONSUMER_DEVICE, 'Device'),
                        (DATA_REPORT, 'DataReport'), (SERVER_ACCOUNT, 'Account'), (ALARM_REPORT, 'AlarmReport'),
                        (DEV_COMMAND, 'RemoteDevCmd'), (IPV6, 'IPv6'), (ONLINE_UPGRADE, 'OnlineUpgrade'),
                        (RELAY, 'Relay')):
        c += randoms(rec, rec.name, member, 2, rec.name)
    return c


FAMILIES['records'] = records_cases
FAMILIES['door'] = door_cases
FAMILIES['image'] = info_cases
FAMILIES['human'] = human_cases


def first_difference(record, want, got):
    for i, (a, b) in enumerate(zip(want, got)):
        if a != b:
            return 'byte %d: %02x against %02x' % (i, b, a)
    return 'size %d against %d' % (len(got), len(want))


def check(case, got, text):
    if len(got) != case.record.size:
        return 'record of %d bytes, the table says %d' % (len(got), case.record.size)
    want = case.expected()
    if bytes(want) != bytes(got):
        return 'read: ' + first_difference(case.record, want, got)
    for path, value in case.checks:
        have = value_at(case.record, got, path)
        if have != value:
            return '%s: %r against %r' % (path, have, value)
    verdict = judge(text, json.dumps(case.record.write(got, 0)))
    return None if verdict == 'OK' else 'written: ' + verdict


def main():
    mode, family = sys.argv[1], sys.argv[2]
    cases = FAMILIES[family]()
    if mode == 'cases':
        for case in cases:
            print(case.id, case.ctype, '%02x' % case.prefill, case.reply().encode().hex())
        return
    by_id = {case.id: case for case in cases}
    seen = set()
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 3 or parts[0] not in by_id:
            print('FAIL %s: malformed line' % (parts[0] if parts else '?'))
            continue
        case = by_id[parts[0]]
        seen.add(case.id)
        why = check(case, bytearray.fromhex(parts[1]), bytes.fromhex(parts[2]).decode('utf-8'))
        print('OK ' + case.id if why is None else 'FAIL %s: %s' % (case.id, why))
    for cid in by_id:
        if cid not in seen:
            print('FAIL %s: no answer' % cid)


if __name__ == '__main__':
    main()
