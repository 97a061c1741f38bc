"""The configuration rows as a device answers and receives them, for the walk of
command ids: get, set back, compare.

Each row is typed from the command table (command id, configuration name, buffer
sizes, channel suffix) and the configuration reply and set tables (the member a
reply carries, the form a set takes); the records and their JSON come from the
mapping checker's typed records. document() makes the answered JSON of a row from
random record bytes, compare() judges the set body the device got against it.
"""
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'mappings'))
import record_checker as rc  # noqa: E402

CHANNELS = 4  # the fake device's login answer
WIDE = '\u5f20\u4e09'  # two characters that take three bytes each in UTF-8, two in GBK

CAR_PLATE = rc.Record('CarPlateRecord', 24, [('PlateName', rc.Text(24))])
SERIAL_NO = rc.Record('SerialNoRecord', 256, [('SerialNo', rc.Text(128)), ('ProductType', rc.Text(128))])
WATER_MARK = rc.all_record('WaterMarkConfigAll', 800, rc.Record('WaterMark', 25, [
    ('Enable', rc.Bool()), ('Key', rc.Text(8)), ('UserData', rc.Text(16))]))
NET_COMMON = rc.Record('NetCommonConfig', 276, [
    ('HostName', rc.Text(64)), ('HostIP', rc.HEX), ('Submask', rc.HEX), ('GateWay', rc.HEX), ('HttpPort', rc.I32),
    ('TCPPort', rc.I32), ('SSLPort', rc.I32), ('UDPPort', rc.I32), ('TCPMaxConn', rc.I32),
    ('MonMode', rc.Enum([('TCP', 0), ('UDP', 1), ('MCAST', 2)])), ('MaxBps', rc.I32),
    ('TransferPlan', rc.Enum([('AutoAdapt', 0), ('Quality', 1), ('Fluency', 2), ('Transmission', 3)])),
    ('UseHSDownLoad', rc.Bool()), ('MAC', rc.Text(32)), ('UserName', rc.Text(64)), ('PassWd', rc.Text(64)),
    ('SubIpEnable', rc.I32)])
WIFI_CONFIG = rc.Record('WifiConfigRecord', 284, [
    ('Enable', rc.BOOL), ('SSID', rc.Text(36)), ('Channel', rc.I32), ('NetType', rc.Text(32)),
    ('EncrypType', rc.Text(32)), ('Auth', rc.Text(32)), ('KeyType', rc.I32), ('Keys', rc.Text(128)),
    ('HostIP', rc.HEX), ('Submask', rc.HEX), ('GateWay', rc.HEX)])
# Members a record always writes and never reads.
WRITTEN_ONLY = {40: {'EncryptType': 0}}
TITLES = rc.Record('ChannelNameConfigAll', 2048, [((), rc.Array(rc.Text(64), 32, null_test=False))])


class NameList:
    """A list ability as the caller holds it: a 32-bit count, then slots of width
    bytes; on the device an array of the names, or one text of them joined by "|"."""

    def __init__(self, name, slots, width, joined=False):
        self.name, self.slots, self.width, self.joined = name, slots, width, joined
        self.size = 4 + slots * width

    def names(self, buf, off):
        count = max(0, min(int.from_bytes(buf[off:off + 4], 'little', signed=True), self.slots))
        at = [off + 4 + i * self.width for i in range(count)]
        return [bytes(buf[a:a + self.width]).split(b'\0')[0].decode() for a in at]

    def write(self, buf, off):
        names = self.names(buf, off)
        return '|'.join(names) if self.joined else names

    def read(self, v, buf, off):
        names = v.split('|') if self.joined else list(v)
        names = names[:self.slots]
        buf[off:off + self.size] = bytes(self.size)
        buf[off:off + 4] = len(names).to_bytes(4, 'little')
        for i, n in enumerate(names):
            raw = n.encode()[:self.width - 1]
            buf[off + 4 + i * self.width:off + 4 + i * self.width + len(raw)] = raw

    def rand(self, rng, buf, off):
        letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-'
        names = [''.join(rng.choice(letters) for _ in range(rng.randint(1, self.width - 1)))
                 for _ in range(rng.randint(1, self.slots))]
        self.read('|'.join(names) if self.joined else names, buf, off)


# The list abilities read by one name and set by another.
LANGUAGES = NameList('MultiLangFunction', 128, 64)
VIDEO_STANDARDS = NameList('MultVstdFunction', 3, 64, joined=True)
SET_NAMES = {76: 'General.SupportLang', 83: 'Ability.SupportVstd'}


def per_channel(one, all_size):
    return rc.all_record(one.name + 'All', all_size, one)


# command: (name, one record, all record or None, form, one size, all size, wide texts)
#   form: E one record under its name; BA/EA/FACE/R per channel; W the widget array;
#   ALL a one-record reply row whose command has the channel suffix (only -1 reads back);
#   L a list ability, read by its ability name and set under SET_NAMES' name
#   wide: paths (in the one-channel document, or in the first entry of an array) whose
#   text is made non-ASCII, for the rows that convert texts
ROWS = {
    38: ('General.General', rc.GENERAL, None, 'G', 356, 356, ()),
    40: ('NetWork.NetCommon', NET_COMMON, None, 'E', 276, 276, (('HostName',),)),
    39: ('AVEnc.Encode', rc.ENCODE, per_channel(rc.ENCODE, 23040), 'BA', 720, 23040, ()),
    43: ('Record', rc.RECORD_PLAN, per_channel(rc.RECORD_PLAN, 43520), 'BA', 1360, 43520, ()),
    44: ('Detect.MotionDetect', rc.MOTION, per_channel(rc.MOTION, 54016), 'BA', 1688, 54016, ()),
    45: ('Detect.BlindDetect', rc.BLIND, per_channel(rc.BLIND, 49920), 'BA', 1560, 49920, ()),
    46: ('Detect.LossDetect', rc.NET_ALARM, per_channel(rc.NET_ALARM, 49792), 'BA', 1556, 49792, ()),
    47: ('Alarm.LocalAlarm', rc.IPC_ALARM, per_channel(rc.IPC_ALARM, 49920), 'BA', 1560, 49920, ()),
    48: ('Alarm.AlarmOut', rc.ALARM_OUT, rc.all_record('AlarmOutConfigAll', 256, rc.ALARM_OUT, null_test=False),
         'EA', 256, 256, ()),
    50: ('AVEnc.VideoWidget', rc.all_record('VideoWidgetConfigAll', 11520, rc.WIDGET_CONFIG), None, 'W', 11520,
         11520, (('ChannelTitle', 'Name'),)),
    51: ('ChannelTitle', TITLES, None, 'T', 2048, 2048, ()),
    52: ('General.AutoMaintain', rc.AUTO_MAINTAIN, None, 'E', 12, 12, ()),
    70: ('AVEnc.CombineEncode', rc.Record('CombEncodeConfigAll', 1440, [((), rc.Array(rc.ENCODE, 2))]), None,
         'ALL', 720, 1440, ()),
    74: ('AVEnc.CombineEncodeParam', rc.COMB_MODE, None, 'ALL', 4, 8, ()),
    78: ('Storage.Snapshot', rc.SNAPSHOT, per_channel(rc.SNAPSHOT, 43392), 'BA', 1356, 43392, ()),
    88: ('Simplify.Encode', rc.SIMPLIFY, per_channel(rc.SIMPLIFY, 5120), 'R', 160, 5120, ()),
    90: ('Alarm.NetAlarm', rc.NET_ALARM, per_channel(rc.NET_ALARM, 49792), 'BA', 1556, 49792, ()),
    100: ('Ability.SerialNo', SERIAL_NO, None, 'E', 256, 256, ()),
    102: ('fVideo.GUISet', rc.GUI_SET, None, 'E', 416, 416, ()),
    104: ('AVEnc.VideoColor', rc.VIDEO_COLOR, per_channel(rc.VIDEO_COLOR, 4864), 'EA', 152, 4864, ()),
    114: ('Camera.Param', rc.CAMERA_PARAM, per_channel(rc.CAMERA_PARAM, 4864), 'BA', 152, 4864, ()),
    117: ('Storage.StorageNotExist', rc.VIDEO_LOSS, None, 'E', 1556, 1556, ()),
    118: ('Storage.StorageLowSpace', rc.LOW_SPACE, None, 'E', 1576, 1576, ()),
    119: ('Storage.StorageFailure', rc.VIDEO_LOSS, None, 'E', 1556, 1556, ()),
    120: ('Alarm.NetIPConflict', rc.VIDEO_LOSS, None, 'E', 1556, 1556, ()),
    121: ('Alarm.NetAbort', rc.VIDEO_LOSS, None, 'E', 1556, 1556, ()),
    129: ('Car.CarPlate', CAR_PLATE, None, 'E', 24, 24, (('PlateName',),)),
    132: ('Detect.Analyze', rc.ANALYSE, per_channel(rc.ANALYSE, 132864), 'BA', 4152, 132864, ()),
    136: ('AVEnc.WaterMark', WATER_MARK, None, 'E', 800, 800, ()),
    137: ('AVEnc.EncodeStaticParam', rc.STATIC_PARAM, rc.STATIC_PARAM_ALL, 'EA', 24, 768, ()),
    144: ('Storage.StoragePosition', rc.STORAGE_POSITION, None, 'E', 4, 4, ()),
    147: ('fVideo.VideoOut', rc.VIDEO_OUT, None, 'E', 8, 8, ()),
    151: ('AVEnc.EncodeStaticParamV2', rc.STATIC_PARAM_V2, None, 'E', 20, 20, ()),
    159: ('fVideo.OSDInfo', rc.OSD_ALL, None, 'E', 13188, 13188, (('OSDInfo', 0, 'Info', 0),)),
    161: ('Ability.DigitalReal', rc.DIGITAL_REAL, None, 'E', 2088, 2088, ()),
    165: ('Camera.ParamEx', rc.CAMERA_PARAM_EX, per_channel(rc.CAMERA_PARAM_EX, 8448), 'BA', 264, 8448, ()),
    172: ('Media.DecodeParam', rc.DECODE_PARAM, None, 'E', 128, 128, ()),
    173: ('AVEnc.VideoColorCustom', rc.COLOR_CUSTOM, None, 'E', 160, 160, ()),
    177: ('Alarm.IPCAlarm', rc.IPC_ALARM, per_channel(rc.IPC_ALARM, 49920), 'BA', 1560, 49920, ()),
    204: ('SmartFace.Common', rc.FACE_CAPTURE, rc.FACE_CAPTURE_ALL, 'FACE', 576, 18432, ()),
    205: ('SmartFace.AreaDetection', rc.AREA_DETECTION, None, 'E', 48, 48, ()),
    206: ('SmartFace.AreaShielded', rc.AREA_SHIELDED, None, 'E', 72, 72, ()),
    208: ('SmartFace.Alarm', rc.FACE_ALARM, None, 'E', 384, 384, ()),
    209: ('SmartFace.AlarmNVR', rc.FACE_ALARM_NVR, rc.FACE_ALARM_NVR_ALL, 'EA', 1568, 50176, ()),
    210: ('SmartFace.Temperature', rc.FACE_TEMPERATURE, None, 'E', 56, 56, ()),
    227: ('SmartFace.FaceMode', rc.FACE_MODE, None, 'E', 16, 16, ()),
    236: ('NetWork.PersonAttrConfig', rc.PERSON_ATTR, None, 'E', 456, 456, (('PersonattrList', 0, 'Personattr'),)),
    237: ('FaceFrame.Track', rc.FACE_FRAME_TRACK, None, 'E', 204, 204, ()),
    42: ('Uart.Comm', rc.COMM_ALL, None, 'ALL', 52, 104, ()),
    41: ('Uart.PTZ', rc.PTZ, rc.PTZ_ALL, 'BA', 60, 1920, ()),
    105: ('Uart.RS485', rc.PTZ, rc.RS485_ALL, 'BA', 60, 1920, ()),
    217: ('QuanTu.Memory', rc.QUANTU_MEMORY, None, 'ALL', 32776, 32776, ()),
    59: ('NetWork.NetEmail', rc.EMAIL, None, 'E', 524, 524, (('Title',), ('MailServer', 'Name'))),
    61: ('NetWork.NetNTP', rc.NTP, None, 'E', 224, 224, (('Server', 'Name'),)),
    86: ('NetWork.Wifi', WIFI_CONFIG, None, 'E', 284, 284, ()),
    146: ('NetWork.VPN', rc.VPN, None, 'E', 208, 208, (('UserName',), ('Password',))),
    76: ('LanguageList', LANGUAGES, None, 'L', 8196, 8196, ()),
    83: ('VstdList', VIDEO_STANDARDS, None, 'L', 196, 196, ()),
}
# The texts each of them converts to and from the local code page.
_SERVER = (('Server', 'Name'), ('Server', 'UserName'))
NETWORK_WIDE = {
    58: ((0, 'HostName'), (0, 'Server', 'Name'), (0, 'Server', 'UserName')),
    64: (('Directory',),) + _SERVER, 62: (('Server', 'UserName'),),
    77: ((0, 'Server', 'Name'), (0, 'Server', 'UserName')), 89: ((0, 'Server', 'Name'),),
    133: (('MainServerName',), ('ExServerName',)), 233: (('SSIDName',),),
    130: (('ServerName',), ('ID',), ('UserName',), ('Password',)), 153: (('ServerAddr',), ('PUID',)),
    163: (('ServerName',), ('Username',)), 164: (('ServerName',),), 166: (('ServerName',),), 178: (('ServerName',),),
    150: tuple(('UserInfo', k) for k in ('UserName', 'UserAddr', 'UserAttr', 'BelongUnit', 'PoliceUnit',
                                          'PoliceUnitAddr')),
    124: (('DeviceID',), ('ServerAddr',), ('UserName',)), 142: (('Addr',),),
}
# The network and platform records: one record under its name.
for _cmd, _name, _rec in (
        (58, 'NetWork.NetDDNS', rc.DDNS_ALL), (64, 'NetWork.NetFTP', rc.FTP), (62, 'NetWork.NetPPPoE', rc.PPPOE),
        (77, 'NetWork.NetARSP', rc.ARSP_ALL), (89, 'NetWork.AlarmServer', rc.ALARM_SERVER_ALL),
        (133, 'NetWork.GodEye', rc.GOD_EYE), (233, 'NetWork.WIFI', rc.WIFI),
        (235, 'NetWork.PlatformConfig', rc.PLATFORM), (130, 'NetWork.LocalSdkPlatform', rc.SDK_PLATFORM),
        (153, 'NetWork.C7Platform', rc.C7), (158, 'NetWork.PMS', rc.PMS), (163, 'NetWork.QDHeartBeat', rc.HEARTBEAT),
        (164, 'NetWork.MonitorPlatfrom', rc.MONITOR), (166, 'NetWork.AnjuP2P', rc.P2P),
        (178, 'NetWork.TUTKIOTC', rc.P2P), (150, 'NetPlat.KaiNeng', rc.KAINENG), (91, 'NetPlat.MegaNet', rc.MEGA),
        (92, 'NetPlat.XinWang', rc.XINWANG), (93, 'NetPlat.ShiSou', rc.SHISOU), (94, 'NetPlat.VVEye', rc.VVEYE),
        (124, 'NetWork.DAS', rc.DAS), (142, 'NetWork.Nat', rc.NAT), (56, 'NetWork.NetIPFilter', rc.IP_FILTER),
        (57, 'NetWork.NetDHCP', rc.DHCP_ALL), (63, 'NetWork.NetDNS', rc.DNS), (80, 'NetWork.NetMobile', rc.MOBILE),
        (85, 'NetWork.Upnp', rc.UPNP), (101, 'NetWork.RTSP', rc.RTSP), (127, 'NetWork.NetOrder', rc.NET_ORDER),
        (95, 'NetWork.ShortMsg', rc.SHORT_MSG), (96, 'NetWork.MultimediaMsg', rc.MMS),
        (155, 'NetWork.NetKeyboard', rc.KEYBOARD), (157, 'NetWork.SPVMN', rc.SPVMN), (160, 'NetWork.KaCong', rc.KACONG),
        (139, 'NetWork.DigManagerShow', rc.DIG_SHOW), (226, 'NetWork.SeniorSet', rc.SENIOR),
        (232, 'NetWork.CheckInfo', rc.CHECK_INFO), (82, 'NetWork.RemoteDevice', rc.DECODER_ALL),
        (122, 'NetWork.ChnStatus', rc.CHN_STATUS_ALL), (123, 'NetWork.ChnMode', rc.CHN_MODE),
        (211, 'NetWork.SmartFaceDoor', rc.DOOR), (234, 'NetWork.WIFIConnectStat', rc.WIFI_STAT),
        (238, 'NetWork.MagicBaseInfo', rc.MAGIC_BASE), (239, 'NetWork.BasicInfo', rc.BASIC_INFO),
        # the car, calibration, following and smaller camera records
        (125, 'Car.InputExchange', rc.CAR_INPUTS), (126, 'Car.DelayTime', rc.CAR_DELAY),
        (131, 'Car.GPSTiming', rc.CAR_GPS), (176, 'Car.BootType', rc.CAR_BOOT),
        (195, 'Calibration.Mode', rc.CAL_SINGLES[1]),
        (196, 'Calibration.ZoomTimes', rc.CAL_SINGLES[2]), (197, 'Calibration.PTZINFO', rc.CAL_PTZ),
        (198, 'Calibration.PanoType', rc.CAL_SINGLES[3]), (199, 'PointFollow.SetInfo', rc.FOLLOW_SET),
        (200, 'PointFollow.GetResult', rc.FOLLOW_RESULT), (201, 'QuanTu.Encrypt', rc.QUANTU_ENCRYPT),
        (212, 'SmartDetection.HumanMotionDetect', rc.HUMAN_MOTION),
        (213, 'SmartDetection.HumanCrossLine', rc.HUMAN_CROSS), (214, 'SmartDetection.FaceCrossLine', rc.HUMAN_CROSS),
        (215, 'System.DeviceInfo', rc.DEVICE_INFO_SYS), (216, 'AreaLinkage.SetInfo', rc.AREA_LINKAGE),
        (218, 'OSD.SWITCH', rc.OSD_SWITCH), (219, 'Smart.lowFrame', rc.LOW_FRAME), (220, 'Exposure.Ms', rc.EXPOSURE_MS),
        (223, 'Exposure.Muit', rc.EXPOSURE_MUIT), (224, 'AwbAuto.Mode', rc.AWB), (225, 'HttpParam.Common', rc.HTTP_API)):
    ROWS[_cmd] = (_name, _rec, None, 'E', _rec.size, _rec.size, NETWORK_WIDE.get(_cmd, ()))
for _cmd, (_rec, _name) in zip(range(180, 191), (
        (rc.SMART_CODEC, 'SmartDetection.Codec'), (rc.SMART_DETECT, 'SmartDetection.Detect'),
        (rc.SMART_CONTROL, 'SmartDetection.Control'), (rc.SMART_LUMA, 'SmartDetection.LumaDetect'),
        (rc.SMART_MOTION, 'SmartDetection.MotionDetect'), (rc.SMART_OD, 'SmartDetection.OdDetect'),
        (rc.SMART_CROSS_LINE, 'SmartDetection.CrossLine'), (rc.SMART_CROSS_AREA, 'SmartDetection.CrossArea'),
        (rc.SMART_COLOR, 'SmartDetection.DetectColor'), (rc.SMART_SOUND, 'SmartDetection.DetectSound'),
        (rc.SMART_LOSE, 'SmartDetection.LoseObj'))):
    ROWS[_cmd] = (_name, _rec, None, 'E', _rec.size, _rec.size, ())

SUFFIXED = {39, 41, 42, 43, 44, 45, 46, 47, 48, 70, 74, 78, 88, 90, 104, 105, 114, 132, 137, 165, 177, 209, 217}
ALL_SUFFIXED = {'AVEnc.VideoColor', 'Camera.Param', 'AVEnc.EncodeStaticParam', 'SmartFace.Common',
                'SmartFace.AlarmNVR'}


# The all-channel member printed with the channel number itself.
ODD_MEMBERS = {217: 'QuanTu.Memory.[-1]'}


def request_name(cmd, channel):
    """The name the get and the set carry (the fake logs in as an NVS: no suffix on 204)."""
    name = ROWS[cmd][0]
    if cmd in SUFFIXED:
        name += '.[ff]' if channel in (-1, 255) else '.[%d]' % channel
    return name


def reply_member(cmd, channel):
    name, _, all_rec, form = ROWS[cmd][:4]
    if all_rec is None:
        return name
    if channel == -1:
        return name + '.[ff]' if name in ALL_SUFFIXED else name
    return '%s.[%d]' % (name, channel)


def make_wide(doc, path):
    node = doc
    for k in path[:-1]:
        node = node[k]
    node[path[-1]] = WIDE + node[path[-1]][:8]


class Walk:
    """One row's get and set: what was answered and what the set must carry."""

    def __init__(self, cmd, channel, seed):
        if cmd not in ROWS:
            raise KeyError(cmd)
        name, one, all_rec, form, one_size, all_size, wide = ROWS[cmd]
        self.cmd, self.channel, self.form = cmd, channel, form
        # Simplify.Encode parses its 32 channels for one channel too.
        record = all_rec if all_rec is not None and (channel == -1 or form == 'R') else one
        if form == 'ALL' and channel != -1:
            raise ValueError('only the all-channel form reads back')
        buf = bytearray(record.size)
        record.rand(random.Random(seed), buf, 0)
        if record is rc.PERSON_ATTR:
            buf[0:4] = (3).to_bytes(4, 'little')  # three names, so one of them is made wide
        self.doc = record.write(buf, 0)
        # What a device answers is what it stores: read back and written again until
        # it stands (an out-of-range schedule is written cut, and reads as another).
        for _ in range(3):
            again = bytearray(record.size)
            record.read(self.doc, again, 0)
            if record.write(again, 0) == self.doc:
                break
            self.doc = record.write(again, 0)
        for path in wide:
            make_wide(self.doc, path if form == 'E' else (0,) + path)
        if cmd in WRITTEN_ONLY:
            self.doc.update(WRITTEN_ONLY[cmd])
        self.size = all_size if channel == -1 else one_size
        self.name = request_name(cmd, channel)
        self.member = 'ChannelTitle' if form == 'T' else ODD_MEMBERS.get(cmd) or reply_member(cmd, channel)
        # (request name, reply member, value) of every get the row makes
        self.answers = [(self.name, self.member, self.doc)]
        self.location = None
        if form == 'G':  # the general settings: three gets, two sets
            buf = bytearray(rc.LOCATION.size)
            rc.LOCATION.rand(random.Random(seed + 1), buf, 0)
            self.location = rc.LOCATION.write(buf, 0)
            self.answers += [('General.Location', 'General.Location', self.location),
                             ('OPTimeQuery', 'OPTimeQuery', '2026-01-02 03:04:05')]

    def expected(self):
        """(envelope name or None for a bare array, the JSON the set must carry, opt)."""
        f, c, doc = self.form, self.channel, self.doc
        if f in ('W',) or (f == 'BA' and c == -1):
            return None, doc[:CHANNELS], 0
        if f == 'R':
            return self.name, doc[:CHANNELS] if c == -1 else doc[:1], 0
        if f == 'T':
            return self.name, doc[:CHANNELS], 0
        if f == 'L':
            return SET_NAMES[self.cmd], doc, 0
        if f == 'FACE' and c == -1:
            return self.name, doc, CHANNELS
        return self.name, doc, 0

    def judge(self, last, by_name):
        """The last set (and for the general settings both of theirs) judged; None when right."""
        if self.form != 'G':
            return self.compare(last)
        for name, want in (('General.General', self.doc), ('General.Location', self.location)):
            why = compare_envelope(by_name.get(name, ''), name, want)
            if why:
                return '%s: %s' % (name, why)
        return None

    def compare(self, text):
        """None when the set body carries the answered JSON in the row's form, else why."""
        try:
            got = json.loads(text)
        except ValueError:
            return 'not JSON'
        name, want, opt = self.expected()
        if name is None:
            return None if got == want else 'bare array: %s' % first_difference(want, got)
        if not isinstance(got, dict) or got.get('Name') != name:
            return 'envelope named %r, not %r' % (got.get('Name') if isinstance(got, dict) else got, name)
        if got.get('opt', 0) != opt:
            return 'opt %r, not %r' % (got.get('opt'), opt)
        if self.form in ('R', 'T'):
            ret = 100 if self.form == 'T' else 0
            if got.get('Ret') != ret:
                return 'Ret %r, not %r' % (got.get('Ret'), ret)
        if got.get(name) != want:
            return 'member: %s' % first_difference(want, got.get(name))
        return None


def compare_envelope(text, name, want):
    try:
        got = json.loads(text)
    except ValueError:
        return 'not JSON'
    if not isinstance(got, dict) or got.get('Name') != name:
        return 'not an envelope named %r' % name
    return None if got.get(name) == want else 'member: %s' % first_difference(want, got.get(name))


def first_difference(want, got, path=''):
    if isinstance(want, dict) and isinstance(got, dict):
        for k in sorted(set(want) | set(got)):
            if want.get(k) != got.get(k):
                return first_difference(want.get(k), got.get(k), path + '.' + str(k))
    if isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            return '%s: %d elements, not %d' % (path or '.', len(got), len(want))
        for i, (a, b) in enumerate(zip(want, got)):
            if a != b:
                return first_difference(a, b, '%s[%d]' % (path, i))
    return '%s: %r, not %r' % (path or '.', got, want)


if __name__ == '__main__':  # every row against itself: the table's own consistency
    for cmd in sorted(ROWS):
        for ch in ([-1] if ROWS[cmd][3] in ('ALL',) else [-1, 2] if ROWS[cmd][2] is not None else [-1]):
            w = Walk(cmd, ch, 1)
            name, want, opt = w.expected()
            body = want if name is None else dict({'Name': name, name: want}, **({'opt': opt} if opt else {}))
            if w.form == 'R':
                body['Ret'] = 0
            if w.form == 'T':
                body['Ret'] = 100
            why = w.compare(json.dumps(body)) if w.form != 'G' else None
            print(cmd, ch, w.name, w.member, w.size, why or 'OK')
