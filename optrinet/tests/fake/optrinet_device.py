"""A fake Optrinet device for the login tests (asyncio), driven line by line on stdin.

  optrinet_device.py [--host 127.0.0.x]     listens; prints "PORT <n>"

Frames follow the protocol's byte table: a 20-byte little-endian header
  0 headFlag 0xFF | 1 version | 2 param1 | 3 param2 | 4 sessionId u32 | 8 sequence u32 |
  12 channel | 13 endFlag | 14 messageId u16 | 16 dataLength u32
then dataLength body bytes. JSON bodies are scrambled: each byte not equal to the key
character at its position (the 44-character key, restarting at every body) is XORed
with it, up to the first zero byte.

The login request (1000) carries its JSON text without a terminator: dataLength is
the text's length, every other header field 0. Its body is {"EncryptType": "MD5",
"LoginType": "DEVIP-Web", "PassWord": <8-character fold>, "UserName": ...}; the fold
of a password: MD5, then for i in 0..7 the character (d[2i] + d[2i+1]) % 62 of
0-9A-Za-z. The reply (1001) is a scrambled JSON text with its zero byte counted.
The keep-alive (1006) is {"Name": "KeepAlive", "SessionID": "0x.."} with its zero
byte counted and the session id in the header; the device answers 1007.

Queries on search channels carry their request number in the sequence field: a
JSON body (a bare {"Name", "SessionID": "0x%08X"} with its zero byte counted) for
1020, 1042, 1360, 1452 and 1630, or the header alone for the binary configuration
get 1058 (command id in byte 2, channel in byte 3). The device answers with the
request's id plus one and the same sequence: {"Name", "Ret", "SessionID", <Name>:
value} scrambled with its zero byte, the raw record bytes for 1059, and for 1630
the set number of pages (member "OPCPCData") and then an empty message.

Commands (each answers one line, "OK ..." or "ERR ..."):
  key <44 chars>            the scrambler key
  password <hex>            the password the login's fold is checked against
  ret <n>                   the Ret of the next login replies (default 100)
  reply <hex>|-             the exact reply text (- goes back to the built one)
  delay <ms>|never          answer the login late, or never
  logins                    -> OK <count> <problems or "-"> <user hex or "-">
  keepalives                -> OK <count> <problems or "-">
  conns                     -> OK <connections accepted so far> <open now>
  drop                      closes every connection
  wait_keepalives <n> <ms>  -> OK <count> once n keep-alives came, or ERR timeout
  answer <mode> [arg]       the queries' answers: normal, silent, noret, ret <n>,
                            garbage (a body that is not JSON)
  value <name> <hex>|-      the JSON value answered under a query's name
  text <name> <hex>|empty|-  the exact body answered to a query of that name (an account
                            list by its message id): the text and its zero byte, a body of
                            no bytes, or - for the built one again
  binary <command> <hex>    the record bytes answered to 1058 for a command id
  pages <n>                 the number of 1631 pages before the end message
  queries                   -> OK <count> <problems or "-"> <last id> <last name hex or "-">
                               <last sequence> <last extra1> <last extra2>
  sets                      -> OK <count> <problems or "-"> <last id> <last sequence>
                               <hex of the last set's JSON text>
The configuration walk: the channel names (1046) come as an envelope with "Ret" and
channel 1048's name list; an all-channel set may be a bare JSON array of records.
  walk <command> <channel> <seed>
                            answers the get of that command id with a document of its
                            record made from random bytes (config_walk.py, from the
                            mapping checker's records), under the member of the reply
                            table; -> OK <buffer size of the command>
  walked                    -> OK when the last set carried that document back in the
                            row's set form, else ERR <why>
Sets (1040, 1450, 1460, 1590) carry an envelope {"Name", "SessionID": "0x%x",
<Name>: record} with its zero byte; the device answers {"Name", "Ret", "SessionID"}
under the id plus one (the answer modes apply; 1590 is never answered).

Accounts (1470 to 1488) and the operations 1506, 1550 and 1642: see
optrinet_accounts.py (commands accounts, accountret, accountset); fold <hex> -> OK
<the 8-character fold of those bytes>.

Per-name answers to configuration reads and writes, and the record of the writes
(device controls and the password change included): see optrinet_settings.py
(commands getanswer, setanswer, written).

Channels: every other frame is recorded (its body unscrambled up to the first zero
byte unless the id travels raw). Claims on a new connection (1413, 1424, 1434,
2100, 2104, 2109, 2138, 2200) are answered with id + 1 and a {"Name", "Ret",
"SessionID"} body; the connection is remembered under the claim's id.
  claimret <id> <ret>|never   the Ret of the answers to that claim (default 100)
  monitorret <n>|never      the Ret of the answers to live starts and stops (1410, on the
                            main connection; default 100); PTZ requests (1400) are recorded
                            and never answered
  talkret <n>|never         the Ret of the answers to talk starts and stops (1430, main
                            connection; default 100)
  playret <n>|never         the Ret of the answers to playback requests (1420, main
                            connection; default 100)
  audio                     -> OK <hex of every talk audio body (1432) received, unscrambled
                               and joined, or "-">
  stream <claim id> <msg id> <channel> <h264 path> <seed> <out path>
                            cuts the H.264 file into its frames (ffprobe -show_packets),
                            puts the frame header below before each, writes the whole
                            stream to out path and sends it raw on the claim's connection
                            in blocks of 1 to 4096 bytes (sizes from the seed);
                            -> OK <frames> <bytes> <blocks>
  The frame header (28 bytes, little-endian): "OVF1" | media type u8 (1 video) |
  subtype u8 (0 key frame, 1 other) | encode type u8 (2 H.264) | 0 | year u16 | month |
  day | hour | minute | second | frame rate u8 | width u16 | height u16 |
  time stamp u32 | frame length u32.
  send <claim id> <msg id> <channel> <path> <seed> <head hex>|-
                            sends the file's bytes as they are (a record file or a picture
                            as the device stores it), behind the head bytes if given, raw on
                            the claim's connection in blocks of 1 to 4096 bytes (sizes from
                            the seed), then the end mark (endFlag 1, no body);
                            -> OK <bytes sent> <blocks>
  count <id>                -> OK <frames of that id received so far>
  last <id>                 -> OK <channel> <sequence> <endFlag> <dataLength> <body hex> of the last one
  push <claim id>|main <id> <channel> <endFlag> <param1> <hex>|- [raw]
                            sends a frame on the connection of that claim (the newest)
                            or on the newest main connection; the body is scrambled
                            up to its first zero byte unless raw
  alarm, tempface           motion alarms (1504) and temperature face-monitor records
                            (2142): see optrinet_events.py
  chatter <ms> <h264 path> <jpeg path>|off
                            from now on, every ms, one event on every open connection of
                            a claim, of that claim's kind and channel: the next block of
                            the cut stream (1412, as stream makes it) on a live claim, the
                            next block of the file (1426) and then its end mark on a
                            playback or download claim, a face picture of the jpeg (2108),
                            a compare result with it (2128), a face monitor record (2142),
                            a plate body (2204), a list configuration answer (2125); and a
                            motion alarm (1504) on every main connection that asked for
                            alarms (1500). A connection that does not read is skipped.
  chatted                   -> OK <rounds made> <events sent>

Searches (search channels, the request number in the sequence, answered with the id
plus one and the same sequence unless the answer mode is silent):
  1440/1454 {"Name": "OPFileQuery", "OPFileQuery": {"BeginTime", "Channel",
  "DriverTypeMask": "0x0000FFFF", "EndTime", "Event", "License", "StreamType", "Type"}}:
  the stored files of that channel that overlap the times (ending after the begin,
  beginning not after the end), 64 at most per answer,
  as [{"BeginTime", "DiskNo", "EndTime", "FileLength", "FileName", "SerialNo"}].
  1442 {"OPLogQuery": {"BeginTime", "EndTime", "LogPosition", "Type"}}: the stored logs
  after LogPosition, 128 at most, as [{"Data", "Position", "Time", "Type", "User"}].
  1444 "OPFileQuery" and 1640 "OPNetSerach" {"BeginTime", "EndTime", "Event",
  "HighChannel", "HighStreamType", "LowChannel", "LowStreamType", "Sync", "Type"}:
  answered with Ret 100 alone.
  1456 (plain): channel, kind, count, float, value, two times of 8 values, n, then
  n picture bytes (dataLength 88 + n); 1464 (plain): value, float, m, m bytes. Both
  answered with the set library answer bytes (plain).
  files <channel> <n> [kb] [ext]
                            n one-minute files from 2026-01-01 00:00:00 on that channel,
                            FileLength kb (default 1024), names ending in .ext (h264)
  logs <n>                  n log records, positions 1 to n
  libanswer <hex>           the bytes answered to 1456 and 1464
  searches                  -> OK <count> <problems or "-"> <last id> <last sequence>
                               <hex of the last request's JSON text, or of its binary body>

Control requests (main connection, answered with the id plus one):
  The answer mode silent leaves them unanswered too.
  1600 {"Name": "Full"|"Active"} and 1560 "OPSNAP": the snapshot picture in parts of
  the set size, then an empty part (1601 parts scrambled, 1561 parts raw); a JSON
  refusal set as the picture goes alone.
  1578 "OPTrans" {"Action", "CommName"}: Ret 100; the port's transparent state.
  1610/1612 "OPTUpData" {"UpLoadDataType"} (upload start and stop): Ret 100.
  1576/1572 (RS-485/RS-232 write, scrambled binary): Ret 100 (1577 raw); the bytes are
  kept and, while that port is transparent, echoed as 1580 (RS-485) or 1582 (RS-232).
  1574/1570 (read, param1 the length): the kept bytes, at most that many.
  1520 "OPSystemUpgrade" {"Action", "CRC", "FileLength", "FileName", "Md5"?, "Type"}:
  the set announcement Ret. 1522 pieces (sequence = index from 0, 32768 bytes but the
  last, scrambled up to the first zero byte) are acknowledged with 1523 Ret 100 (or
  the set refusal code at the first piece); the 20-byte end frame (endFlag 1, no body)
  is answered with a progress of 50 and then the set end code (1524).
  snapshot <path>|- [part]  the picture answered to snapshots, in parts of part bytes
  upgrade <announce ret> <piece refusal or 0> <end code>
  upgraded                  -> OK <pieces> <problems or "-"> <sha256 of the rebuilt file or "-">
                               <announced name hex> <announced length>
  serial                    -> OK <RS-232 state> <RS-485 state> <hex of the last written bytes or "-">

Event subscriptions (the start and stop requests on the main connection: 2102 face
pictures, 2111 face compare, 2106 face lists, 2202 plates, 2140 face monitor; each
{"Name", "SessionID", <op>: {"Action": "Start"|"Stop", ...}} is recorded and answered
with id + 1 and {"Name", "Ret", "SessionID"}):
  subret <id> <ret>|never   the Ret of the answers to that request (default 100)
  facepic <channel> <jpeg path> <head size 256|3328> <piece sizes, comma-separated>
                            one face picture (2108, raw, claim 2100's connection): a head
                            piece (bytes 0, 1, 3 "PJJ", byte 2 0x31, image length u32 at 12,
                            0x0000FEFE u32 at 252, the extension bytes i % 251 for 3328)
                            then the picture in data pieces of those sizes (the last
                            takes the rest); -> OK <image length>
  facecompare <channel> <capture jpeg> <library jpeg|-> <part size> <hex of extra members|->
                            one compare result (2128, claim 2109's connection): the text
                            {"Name": "PictureCompareData", "PictureCompareData": {members,
                            "CaptureImg", "LibPicImg" as base64}} scrambled whole, sent raw in
                            parts (first 0x12 0x34 with the total length in the sequence,
                            middle 0x56 0x78, last 0x89 0x01) -> OK <text length> <parts>
  facemonitor <channel> <seven section sizes, comma-separated> <piece size>
                            one face monitor record (2142, raw, claim 2138's connection): a
                            256-byte head (sizes u32 at 168..192, byte i of the head i % 199)
                            and the sections (byte i (i * 7) % 256), first piece 0xF1, then
                            0xFD; -> OK <total length> <sha256 of the record>
Search through the device (1634 on the main connection, {"Name": "OPLocalSearch",
"OPLocalSearch": {"SearchProtocol": <name>}, "SessionID"}; checked and recorded):
answered with 1635 {"Name", "Ret", "SessionID", "OPLocalSearch": [device objects]}.
  localsearch <n> <ret>|noret  the next answers carry n devices; device i has no "SN" when
                            i % 3 == 2 and no "ChannelNum" when i % 5 == 4
  localrecord <i>           -> OK <hex of device i's 828-byte record as the byte table lays
                               it out: texts zero-padded, numbers u32 little-endian>
  localsearched             -> OK <count> <problems or "-"> <last SearchProtocol or "-">
List sessions (claim 2104's connection): 2124 is recorded as JSON; 2122, 2134 (sessionId
in the header) and 2136 (sessionId 0) are plain binary records followed by a picture:
  listpacket <id>           the last one by the tables: 2124 -> OK <WbOutMode> <WbListMode>
                            <WbAllNums> <WbLibIndex> <WbFileIndex> <WbFileName hex or -> <problems
                            or ->; 2122/2134 -> OK <type> <list mode>
                            <length field> <picture bytes> <name hex or -> <gender>
                            <sha256 of the picture or -> <problems or ->; 2136 -> OK <type>
                            <length at 116> <picture bytes> <text 16 hex> <text 256 hex>
                            <text 324 hex> <sha256 or -> <problems or ->
  listanswer <id> <channel> <record hex> <data hex|-> <piece size>
                            an answer (2125, 2135, 2137) raw: the record as the first piece
                            (extra1 0xF1), the data in further pieces (0xFD)
"""

import asyncio
import base64
import hashlib
import json
import logging
import random
import subprocess
import datetime
import struct
import sys

from optrinet_accounts import Accounts, LISTS as ACCOUNT_LISTS, SETS as ACCOUNT_SETS
from optrinet_settings import Settings, COMMANDS as SETTINGS_COMMANDS
import optrinet_events

HEADER = struct.Struct('<BBBBIIBBHI')
FOLD = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
SESSION_ID = 0x12
CLAIMS = {1413: 'OPMonitor', 1424: 'OPPlayBack', 1434: 'OPTalk', 2100: 'OPFaceImage', 2104: 'OPFaceWbList',
          2109: 'OPFaceCompare', 2138: 'OPFaceMonitor', 2200: 'NULL'}


def scramble(data, key):
    out = bytearray(data)
    k = 0
    for i, c in enumerate(out):
        if c == 0:
            break
        if key and c != key[k]:
            out[i] = c ^ key[k]
        if key:
            k = (k + 1) % len(key)
    return bytes(out)


def fold(password):
    d = hashlib.md5(password).digest()
    return ''.join(FOLD[(d[2 * i] + d[2 * i + 1]) % 62] for i in range(8))


def frame(msg_id, body, session=0, seq=0):
    return HEADER.pack(0xFF, 0, 0, 0, session, seq, 0, 0, msg_id, len(body)) + body


JSON_QUERIES = (1020, 1042, 1048, 1360, 1452, 1630)
SET_REQUESTS = (1040, 1046, 1450, 1460, 1590)
CONTROLS = (1520, 1560, 1570, 1572, 1574, 1576, 1578, 1600, 1610, 1612)
SEARCHES = (1440, 1442, 1444, 1454, 1456, 1464, 1640)
TIME_FORMAT = '%Y-%m-%d %H:%M:%S'
FILE_KEYS = ['BeginTime', 'Channel', 'DriverTypeMask', 'EndTime', 'Event', 'License', 'StreamType', 'Type']
BYTIME_KEYS = ['BeginTime', 'EndTime', 'Event', 'HighChannel', 'HighStreamType', 'LowChannel', 'LowStreamType',
               'Sync', 'Type']
LOG_KEYS = ['BeginTime', 'EndTime', 'LogPosition', 'Type']
# The 828-byte device record of the local search: (offset, size, key, form).
NET_COMMON_V2 = [(0, 64, 'HostName', 'text'), (64, 4, 'HostIP', 'hex'), (68, 4, 'Submask', 'hex'),
                 (72, 4, 'GateWay', 'hex'), (76, 4, 'HttpPort', 'int'), (80, 4, 'TCPPort', 'int'),
                 (84, 4, 'SSLPort', 'int'), (88, 4, 'UDPPort', 'int'), (92, 4, 'TCPMaxConn', 'int'),
                 (96, 4, 'MonMode', ['TCP', 'UDP', 'MCAST']), (100, 4, 'MaxBps', 'int'),
                 (104, 4, 'TransferPlan', ['AutoAdapt', 'Quality', 'Fluency', 'Transmission']),
                 (108, 1, 'UseHSDownLoad', 'bool'), (109, 32, 'MAC', 'text'), (141, 32, 'SN', 'text'),
                 (176, 4, 'ChannelNum', 'int'), (180, 4, 'DeviceType', 'int'), (184, 64, 'UserName', 'text'),
                 (248, 64, 'PassWd', 'text'), (312, 64, 'KernelVer', 'text'), (376, 64, 'WebVer', 'text'),
                 (440, 64, 'IPV6Addr', 'text'), (504, 64, 'AlgorithmVer', 'text'), (568, 64, 'ModelVer', 'text'),
                 (632, 64, 'Customer', 'text'), (696, 64, 'PlatformVersion', 'text'), (760, 64, 'Param2', 'text'),
                 (824, 4, 'SubIP', 'hex')]
SEARCH_PROTOCOLS = ['NAT', 'VENDORX', 'ONVIF', 'TCP', 'ALL', 'MAC', 'ONVIF-Default', 'RTSP']


def local_device(i):
    """Device i of a local search answer: every key, less the absent ones of its index."""
    doc = {}
    for offset, size, key, form in NET_COMMON_V2:
        if form == 'text':
            doc[key] = '%s-%03d' % (key.lower(), i) if key != 'MAC' else '00:12:34:00:%02X:%02X' % (i // 256, i % 256)
        elif form == 'hex':
            doc[key] = '0x%08X' % ((0x0100007F + (i << 24)) & 0xFFFFFFFF if key == 'HostIP' else 0x00FFFFFF + i)
        elif form == 'int':
            doc[key] = 1000 + 10 * i + offset % 7
        elif form == 'bool':
            doc[key] = i % 2 == 1
        else:
            doc[key] = form[i % len(form)]
    if i == 1:
        doc['HostName'] = 'h' * 100  # longer than its field: cut to 63 characters
    if i % 3 == 2:
        del doc['SN']
    if i % 5 == 4:
        del doc['ChannelNum']
    return doc


def local_record(i):
    """The 828 bytes device i reads into, from the byte table (absent SN empty, ChannelNum 1)."""
    doc = local_device(i)
    out = bytearray(828)
    for offset, size, key, form in NET_COMMON_V2:
        value = doc.get(key)
        if form == 'text':
            raw = (value or '').encode()[:size - 1]
            out[offset:offset + len(raw)] = raw
        elif form == 'hex':
            struct.pack_into('<I', out, offset, int(value, 16))
        elif form == 'int':
            struct.pack_into('<i', out, offset, 1 if value is None and key == 'ChannelNum' else value)
        elif form == 'bool':
            out[offset] = 1 if value else 0
        else:
            struct.pack_into('<i', out, offset, form.index(value))
    return bytes(out)


SUBSCRIPTIONS = {2102: 'OPFaceImage', 2111: 'OPFaceCompare', 2106: 'OPFaceWbList', 2202: 'NULL',
                 2140: 'OPFaceMonitor'}
LIST_BINARY = (2122, 2134, 2136)


def text_at(body, offset, size):
    field = body[offset:offset + size].split(b'\0', 1)[0]
    return field.hex() or '-'


def cut_stream(path):
    """The H.264 file cut into its frames (ffprobe -show_packets), each behind the frame
    header: (stream bytes, frame count), or (None, 0) when the packets do not cover it."""
    data = open(path, 'rb').read()
    probe = subprocess.run(['ffprobe', '-v', 'error', '-f', 'h264', '-show_packets', '-show_entries',
                            'packet=size,flags:stream=width,height', '-of', 'csv=p=0',
                            path], capture_output=True, text=True, check=True).stdout.split()
    sizes, width, height = [], 0, 0
    for line in probe:
        fields = line.split(',')
        if len(fields) == 2 and fields[0].isdigit() and not fields[1].isdigit():
            sizes.append((int(fields[0]), 'K' in fields[1]))
        elif len(fields) == 2:
            width, height = int(fields[0]), int(fields[1])
    if sum(n for n, _ in sizes) != len(data):
        return None, 0
    stream, pos = bytearray(), 0
    for i, (n, key) in enumerate(sizes):
        stream += b'OVF1' + struct.pack('<BBBBHBBBBBBHHII', 1, 0 if key else 1, 2, 0, 2026, 1, 2, 3, 4,
                                        i // 25 % 60, 25, width, height, i * 40, n)
        stream += data[pos:pos + n]
        pos += n
    return bytes(stream), len(sizes)


def face_picture_pieces(image, head_size, sizes):
    """A face picture (2108): the head piece, then the image in pieces of those sizes
    (the last takes the rest)."""
    head = bytearray(i % 251 for i in range(head_size))
    head[0:4] = b'PJ1J'
    head[4:12] = bytes(8)
    struct.pack_into('<I', head, 12, len(image))
    struct.pack_into('<I', head, 252, 0xFEFE)
    pieces, at = [bytes(head)], 0
    for i, n in enumerate(sizes):
        part = image[at:] if i == len(sizes) - 1 else image[at:at + n]
        pieces.append(part)
        at += len(part)
    return pieces


def compare_parts(body, part):
    """A scrambled compare result (2128) in parts: (piece, param1, param2, sequence)."""
    pieces = [body[i:i + part] for i in range(0, len(body), part)]
    out = []
    for i, piece in enumerate(pieces):
        p1, p2 = (0x12, 0x34) if i == 0 else (0x89, 0x01) if i == len(pieces) - 1 else (0x56, 0x78)
        out.append((piece, p1, p2, len(body) if i == 0 else 0))
    return out


def monitor_record(sizes):
    """A face monitor record (2142): the head with the seven section sizes, then the sections."""
    head = bytearray(i % 199 for i in range(256))
    for i, n in enumerate(sizes[:7]):
        struct.pack_into('<I', head, 168 + 4 * i, n)
    return bytes(head) + bytes((i * 7) % 256 for i in range(sum(sizes[:7])))


class Device:
    def __init__(self):
        self.key = b''
        self.password = b''
        self.ret = 100
        self.reply_text = None
        self.delay = 0
        self.never = False
        self.logins = 0
        self.login_problems = []
        self.last_user = None
        self.keepalives = 0
        self.keepalive_problems = []
        self.accepted = 0
        self.writers = set()
        self.keepalive_seen = asyncio.Event()
        self.answer_mode = 'normal'
        self.answer_ret = 100
        self.values = {}
        self.texts = {}
        self.binaries = {}
        self.pages = 0
        self.queries = 0
        self.query_problems = []
        self.last_query = (0, None, 0, 0, 0)
        self.sets = 0
        self.set_problems = []
        self.last_set = (0, 0, b'')
        self.members = {}
        self.walk = None
        self.set_texts = {}
        self.claim_ret = {}
        self.monitor_ret = 100
        self.talk_ret = 100
        self.play_ret = 100
        self.audio = bytearray()
        self.received = {}
        self.claimed = {}
        self.main_writer = None
        self.open_claims = {}  # writer -> (claim id, channel) of every open claim connection
        self.alarm_writers = set()
        self.chatter_task = None
        self.chatter_counts = [0, 0]
        self.files = {}
        self.logs = []
        self.lib_answer = b''
        self.searches = 0
        self.search_problems = []
        self.last_search = (0, 0, b'')
        self.snapshot = b''
        self.snap_part = 1000
        self.transparent = {'RS232': 'Stop', 'RS485': 'Stop'}
        self.serial_data = b''
        self.upgrade_codes = (100, 0, 515)
        self.pieces = []
        self.upgrade_problems = []
        self.announced = ('', 0)
        self.sub_ret = {}
        self.local_devices = 0
        self.local_ret = 100
        self.local_searches = 0
        self.local_problems = []
        self.local_protocol = None
        self.accounts = Accounts(SESSION_ID)
        self.settings = Settings()

    def login_reply(self):
        if self.reply_text is not None:
            text = self.reply_text
        else:
            text = json.dumps({'Ret': self.ret, 'SessionID': '0x%08X' % SESSION_ID, 'ChannelNum': 4,
                               'DeviceType': 'NVS', 'AliveInterval': 20, 'ExtraChannel': 1,
                               'SmartDevType': 3}).encode()
        return frame(1001, scramble(text, self.key) + b'\0', SESSION_ID)

    def check_login(self, head, body):
        problems = []
        flag, version, p1, p2, session, seq, chan, end, msg_id, length = head
        if (flag, version, p1, p2, session, seq, chan, end) != (0xFF, 0, 0, 0, 0, 0, 0, 0):
            problems.append('header')
        if length != len(body) or b'\0' in body:
            problems.append('terminator')
        try:
            doc = json.loads(scramble(body, self.key).decode())
        except ValueError:
            self.login_problems = ['json']
            return
        if doc.get('EncryptType') != 'MD5' or doc.get('LoginType') != 'DEVIP-Web':
            problems.append('types')
        if doc.get('PassWord') != fold(self.password):
            problems.append('fold')
        if sorted(doc) != ['EncryptType', 'LoginType', 'PassWord', 'UserName']:
            problems.append('members')
        self.last_user = doc.get('UserName', '').encode()
        self.login_problems = problems

    def check_keepalive(self, head, body):
        problems = []
        if head[4] != SESSION_ID:
            problems.append('session')
        if not body.endswith(b'\0') or head[9] != len(body):
            problems.append('terminator')
        try:
            doc = json.loads(scramble(body, self.key).split(b'\0', 1)[0].decode())
            if doc != {'Name': 'KeepAlive', 'SessionID': '0x%08X' % SESSION_ID}:
                problems.append('body')
        except ValueError:
            problems.append('json')
        self.keepalive_problems = problems

    def check_query(self, head, body):
        """The query's own bytes: length, terminator, envelope; its name or None."""
        problems = []
        flag, version, p1, p2, session, seq, chan, end, msg_id, length = head
        if length != len(body):
            problems.append('length')
        if session != SESSION_ID:
            problems.append('session')
        name = None
        if msg_id == 1058:
            if length != 0:
                problems.append('binary-body')
        else:
            if (p1, p2, chan, end) != (0, 0, 0, 0):
                problems.append('header')
            if not body.endswith(b'\0') or b'\0' in body[:-1]:
                problems.append('terminator')
            try:
                doc = json.loads(scramble(body, self.key)[:-1].decode())
                if sorted(doc) != ['Name', 'SessionID'] or doc['SessionID'] != '0x%08X' % SESSION_ID:
                    problems.append('envelope')
                name = doc.get('Name')
            except (ValueError, UnicodeDecodeError):
                problems.append('json')
        self.queries += 1
        self.query_problems = problems
        self.last_query = (msg_id, name, seq, p1, p2)
        return name

    def query_reply(self, name, value):
        if self.answer_mode == 'garbage':
            return b'<html>not json</html>'
        doc = {'Name': name or '', 'SessionID': '0x%08X' % SESSION_ID}
        if self.answer_mode != 'noret':
            doc['Ret'] = self.answer_ret if self.answer_mode == 'ret' else 100
        if value is not None:
            doc[self.members.get(name, name or '')] = value
        return json.dumps(doc).encode()

    async def answer_text(self, key, head, writer):
        """The exact body set by 'text' for key: True when there is one."""
        if key not in self.texts:
            return False
        text = self.texts[key]
        writer.write(frame(head[8] + 1, b'' if text is None else scramble(text, self.key) + b'\0',
                           SESSION_ID, head[5]))
        await writer.drain()
        return True

    async def answer_query(self, head, body, writer):
        name = self.check_query(head, body)
        msg_id, seq = head[8], head[5]
        if await self.answer_text(name, head, writer):
            return
        if await self.answer_named(self.settings.get_answers.get(name), name, head, writer, self.values.get(name)):
            return
        if self.answer_mode == 'silent':
            return
        out = []
        if msg_id == 1058:
            out.append(frame(1059, self.binaries.get(head[2], b''), SESSION_ID, seq))
        elif msg_id == 1630:
            for _ in range(self.pages):
                text = self.query_reply("OPCPCData", {"Page": 1})
                out.append(frame(1631, scramble(text, self.key) + b'\0', SESSION_ID, seq))
            out.append(frame(1631, b'', SESSION_ID, seq))
        else:
            text = self.query_reply(name, self.values.get(name))
            out.append(frame(msg_id + 1, scramble(text, self.key) + b'\0', SESSION_ID, seq))
        for f in out:
            writer.write(f)
        await writer.drain()

    async def answer_set(self, head, body, writer):
        problems = []
        msg_id, seq = head[8], head[5]
        if head[9] != len(body) or not body.endswith(b'\0') or b'\0' in body[:-1]:
            problems.append('terminator')
        if head[4] != SESSION_ID:
            problems.append('session')
        text = scramble(body, self.key)[:-1]
        name = None
        try:
            doc = json.loads(text.decode())
            if isinstance(doc, list):  # an all-channel set as a bare array
                doc = {'SessionID': '0x%x' % SESSION_ID, 'Name': None, None: doc}
            name = doc.get('Name')
            if doc.get('SessionID') != '0x%x' % SESSION_ID or name not in doc:
                problems.append('envelope')
        except (ValueError, UnicodeDecodeError):
            problems.append('json')
        self.sets += 1
        self.set_problems = problems
        self.last_set = (msg_id, seq, text)
        self.set_texts[name] = text.decode('utf-8', 'replace')
        self.settings.note(name, text)
        if await self.answer_named(self.settings.set_answers.get(name), name, head, writer):
            return
        if self.answer_mode == 'silent' or msg_id == 1590:
            return
        reply = self.query_reply(name, None)
        writer.write(frame(msg_id + 1, scramble(reply, self.key) + b'\0', SESSION_ID, seq))
        await writer.drain()

    async def answer_account_list(self, head, body, writer):
        name = self.check_query(head, body)
        if await self.answer_text(name or str(head[8]), head, writer):
            return
        if self.answer_mode == 'silent':
            return
        text = self.accounts.list_reply(head[8], name)
        writer.write(frame(head[8] + 1, scramble(text, self.key) + b'\0', SESSION_ID, head[5]))
        await writer.drain()

    async def answer_account_set(self, head, body, writer):
        text = scramble(body, self.key)
        name = self.accounts.check(head, text[:-1] if text.endswith(b'\0') else text)
        if head[9] != len(body) or not body.endswith(b'\0') or b'\0' in body[:-1] or head[4] != SESSION_ID:
            self.accounts.problems.append('frame')
        key = name or str(head[8])  # a bare record is filed under its message id
        self.settings.note(key, text[:-1] if text.endswith(b'\0') else text)
        if await self.answer_named(self.settings.set_answers.get(key), name, head, writer):
            return
        if self.answer_mode == 'silent':
            return
        reply = self.query_reply(name, None)
        writer.write(frame(head[8] + 1, scramble(reply, self.key) + b'\0', SESSION_ID, head[5]))
        await writer.drain()

    def check_search(self, head, body):
        """The search's envelope and condition members; the condition or the binary body."""
        problems = []
        msg_id, seq = head[8], head[5]
        if head[9] != len(body):
            problems.append('length')
        if head[4] != SESSION_ID:
            problems.append('session')
        if msg_id in (1456, 1464):
            self.last_search = (msg_id, seq, body)
            if msg_id == 1456 and (len(body) < 88 or struct.unpack_from('<I', body, 84)[0] != len(body) - 88):
                problems.append('picture-length')
            if msg_id == 1464 and (len(body) < 12 or struct.unpack_from('<I', body, 8)[0] != len(body) - 12):
                problems.append('data-length')
            self.searches += 1
            self.search_problems = problems
            return None
        if not body.endswith(b'\0') or b'\0' in body[:-1]:
            problems.append('terminator')
        text = scramble(body, self.key)[:-1]
        self.last_search = (msg_id, seq, text)
        name = {1440: 'OPFileQuery', 1454: 'OPFileQuery', 1444: 'OPFileQuery', 1442: 'OPLogQuery',
                1640: 'OPNetSerach'}[msg_id]
        keys = FILE_KEYS if msg_id in (1440, 1454) else LOG_KEYS if msg_id == 1442 else BYTIME_KEYS
        cond = {}
        try:
            doc = json.loads(text.decode())
            if doc.get('Name') != name or doc.get('SessionID') != '0x%x' % SESSION_ID:
                problems.append('envelope')
            cond = doc.get(name, {})
            if sorted(cond) != keys:
                problems.append('members')
            if msg_id in (1440, 1454) and cond.get('DriverTypeMask') != '0x0000FFFF':
                problems.append('mask')
            for k in ('BeginTime', 'EndTime'):
                datetime.datetime.strptime(cond.get(k, ''), TIME_FORMAT)
        except (ValueError, UnicodeDecodeError, AttributeError):
            problems.append('json')
        self.searches += 1
        self.search_problems = problems
        return cond

    def search_reply(self, name, value):
        doc = {'Name': name, 'Ret': 100, 'SessionID': '0x%08X' % SESSION_ID}
        if self.answer_mode == 'noret':
            del doc['Ret']
        elif self.answer_mode == 'ret':
            doc['Ret'] = self.answer_ret
        if value is not None:
            doc[name] = value
        return scramble(json.dumps(doc).encode(), self.key) + b'\0'

    async def answer_search(self, head, body, writer):
        cond = self.check_search(head, body)
        msg_id, seq = head[8], head[5]
        if self.answer_mode == 'silent':
            return
        if msg_id in (1456, 1464):
            out = self.lib_answer
        elif msg_id in (1440, 1454):
            try:
                begin = datetime.datetime.strptime(cond['BeginTime'], TIME_FORMAT)
                end = datetime.datetime.strptime(cond['EndTime'], TIME_FORMAT)
                found = [f for f in self.files.get(cond['Channel'], []) if f[1] > begin and f[0] <= end][:64]
            except (KeyError, ValueError, TypeError):
                found = []
            out = self.search_reply('OPFileQuery', [
                {'BeginTime': b.strftime(TIME_FORMAT), 'DiskNo': 0, 'EndTime': e.strftime(TIME_FORMAT),
                 'FileLength': '0x%08X' % kb, 'FileName': n, 'SerialNo': 0} for b, e, n, kb in found])
        elif msg_id == 1442:
            position = cond.get('LogPosition', 0) if isinstance(cond, dict) else 0
            found = [x for x in self.logs if x['Position'] > position][:128]
            out = self.search_reply('OPLogQuery', found)
        else:
            out = self.search_reply('OPFileQuery' if msg_id == 1444 else 'OPNetSerach', None)
        writer.write(frame(msg_id + 1, out, SESSION_ID, seq))
        await writer.drain()

    def control_reply(self, name, ret=100):
        return json.dumps({'Name': name, 'Ret': ret, 'SessionID': '0x%08X' % SESSION_ID}).encode()

    async def answer_control(self, head, body, writer):
        msg_id = head[8]
        out = []
        if self.answer_mode == 'silent':
            return
        if msg_id in (1600, 1560):
            data = self.snapshot
            for i in range(0, len(data), self.snap_part):
                part = data[i:i + self.snap_part]
                out.append(frame(msg_id + 1, part if msg_id == 1560 else scramble(part, self.key), SESSION_ID))
            if not data.startswith(b'{'):  # a refusal comes alone
                out.append(frame(msg_id + 1, b'', SESSION_ID))
        elif msg_id == 1578:
            try:
                doc = json.loads(scramble(body, self.key)[:-1].decode())['OPTrans']
                self.transparent[doc['CommName']] = doc['Action']
            except (ValueError, KeyError, UnicodeDecodeError):
                self.upgrade_problems.append('trans-json')
            out.append(frame(1579, scramble(self.control_reply('OPTrans'), self.key) + b'\0', SESSION_ID))
        elif msg_id in (1576, 1572):
            self.serial_data = scramble(body, self.key)
            reply = self.control_reply('')
            out.append(frame(msg_id + 1, reply if msg_id == 1576 else scramble(reply, self.key) + b'\0', SESSION_ID))
            port, echo = ('RS485', 1580) if msg_id == 1576 else ('RS232', 1582)
            if self.transparent[port] == 'Start':
                out.append(frame(echo, scramble(self.serial_data, self.key), SESSION_ID))
        elif msg_id in (1574, 1570):
            out.append(frame(msg_id + 1, scramble(self.serial_data[:head[2]], self.key), SESSION_ID))
        elif msg_id in (1610, 1612):
            out.append(frame(msg_id + 1, scramble(self.control_reply('OPTUpData'), self.key) + b'\0', SESSION_ID))
        elif msg_id == 1520:
            problems = []
            try:
                doc = json.loads(scramble(body, self.key)[:-1].decode())['OPSystemUpgrade']
                keys = ['Action', 'CRC', 'FileLength', 'FileName', 'Type'] + (['Md5'] if 'Md5' in doc else [])
                if sorted(doc) != sorted(keys) or doc['Action'] != 'Start':
                    problems.append('announce')
                self.announced = (doc.get('FileName', ''), doc.get('FileLength', 0))
            except (ValueError, KeyError, UnicodeDecodeError):
                problems.append('announce-json')
            self.pieces = []
            self.upgrade_problems = problems
            out.append(frame(1521, scramble(self.control_reply('OPSystemUpgrade', self.upgrade_codes[0]), self.key) +
                             b'\0', SESSION_ID))
        for f in out:
            writer.write(f)
        await writer.drain()

    async def answer_piece(self, head, body, writer):
        seq, end, length = head[5], head[7], head[9]
        out = []
        if end:
            if length != 0 or body:
                self.upgrade_problems.append('end-frame')
            sizes = [len(p) for p in self.pieces]
            if any(n != 32768 for n in sizes[:-1]) or (sizes and not 0 < sizes[-1] <= 32768):
                self.upgrade_problems.append('piece-size')
            out.append(frame(1524, scramble(self.control_reply('', 50), self.key) + b'\0', SESSION_ID))
            out.append(frame(1524, scramble(self.control_reply('', self.upgrade_codes[2]), self.key) + b'\0',
                             SESSION_ID))
        else:
            if seq != len(self.pieces):
                self.upgrade_problems.append('index')
            self.pieces.append(scramble(body, self.key))
            refusal = self.upgrade_codes[1]
            ret = refusal if refusal and len(self.pieces) == 1 else 100
            out.append(frame(1523, scramble(self.control_reply('', ret), self.key) + b'\0', SESSION_ID))
        for f in out:
            writer.write(f)
        await writer.drain()

    async def serve(self, reader, writer):
        self.accepted += 1
        self.writers.add(writer)
        try:
            while True:
                head = HEADER.unpack(await reader.readexactly(20))
                body = await reader.readexactly(head[9])
                if head[8] == 1000:
                    self.main_writer = writer
                    self.logins += 1
                    self.check_login(head, body)
                    if self.never:
                        continue
                    if self.delay:
                        await asyncio.sleep(self.delay / 1000.0)
                    writer.write(self.login_reply())
                    await writer.drain()
                elif head[8] == 1006:
                    self.keepalives += 1
                    self.check_keepalive(head, body)
                    self.keepalive_seen.set()
                    writer.write(frame(1007, scramble(b'{"Name":"KeepAlive","Ret":100}', self.key) + b'\0',
                                       SESSION_ID))
                    await writer.drain()
                elif head[8] in ACCOUNT_LISTS:
                    await self.answer_account_list(head, body, writer)
                elif head[8] in ACCOUNT_SETS:
                    await self.answer_account_set(head, body, writer)
                elif head[8] in JSON_QUERIES or head[8] == 1058:
                    await self.answer_query(head, body, writer)
                elif head[8] in SET_REQUESTS:
                    await self.answer_set(head, body, writer)
                elif head[8] in SEARCHES:
                    await self.answer_search(head, body, writer)
                elif head[8] in CONTROLS:
                    self.received.setdefault(head[8], []).append((head, body))
                    await self.answer_control(head, body, writer)
                elif head[8] == 1522:
                    await self.answer_piece(head, body, writer)
                else:
                    await self.on_frame(head, body, writer)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            self.writers.discard(writer)
            self.open_claims.pop(writer, None)
            self.alarm_writers.discard(writer)
            writer.close()

    async def on_frame(self, head, body, writer):
        msg_id = head[8]
        if msg_id in LIST_BINARY:
            self.received.setdefault(msg_id, []).append((head, body))
            return
        text = body if msg_id in (1432, 1522) else scramble(body, self.key)
        self.received.setdefault(msg_id, []).append((head, text.split(b'\0', 1)[0]))
        if msg_id in SUBSCRIPTIONS:
            ret = self.sub_ret.get(msg_id, 100)
            if ret is None:
                return
            text = json.dumps({'Name': SUBSCRIPTIONS[msg_id], 'Ret': ret, 'SessionID': '0x%08X' % SESSION_ID})
            writer.write(frame(msg_id + 1, scramble(text.encode(), self.key) + b'\0', SESSION_ID))
            await writer.drain()
            return
        if msg_id == 1634:
            await self.answer_local_search(text.split(b'\0', 1)[0], writer)
            return
        if msg_id == 1432:
            self.audio += scramble(body, self.key)
        if msg_id in (1410, 1420, 1430):
            ret = {1410: self.monitor_ret, 1420: self.play_ret, 1430: self.talk_ret}[msg_id]
            if ret is None:
                return
            name = {1410: 'OPMonitor', 1420: 'OPPlayBack', 1430: 'OPTalk'}[msg_id]
            text = json.dumps({'Name': name, 'Ret': ret, 'SessionID': '0x%08X' % SESSION_ID})
            writer.write(frame(msg_id + 1, scramble(text.encode(), self.key) + b'\0', SESSION_ID))
            await writer.drain()
            return
        if msg_id == 1500:
            self.alarm_writers.add(writer)
        if msg_id in CLAIMS:
            self.claimed[msg_id] = writer
            self.open_claims[writer] = (msg_id, head[6])
            ret = self.claim_ret.get(msg_id, 100)
            if ret is None:
                return
            text = json.dumps({'Name': CLAIMS[msg_id], 'Ret': ret, 'SessionID': '0x%08X' % SESSION_ID}).encode()
            writer.write(frame(msg_id + 1, scramble(text, self.key) + b'\0', SESSION_ID))
            await writer.drain()

    async def answer_local_search(self, text, writer):
        self.local_searches += 1
        problems = []
        try:
            doc = json.loads(text.decode())
            if sorted(doc) != ['Name', 'OPLocalSearch', 'SessionID'] or doc['Name'] != 'OPLocalSearch':
                problems.append('envelope')
            if doc.get('SessionID') != '0x%x' % SESSION_ID:
                problems.append('session')
            body = doc.get('OPLocalSearch')
            if not isinstance(body, dict) or sorted(body) != ['SearchProtocol'] or \
                    body['SearchProtocol'] not in SEARCH_PROTOCOLS:
                problems.append('body')
            self.local_protocol = body.get('SearchProtocol') if isinstance(body, dict) else None
        except (ValueError, UnicodeDecodeError):
            problems.append('json')
        self.local_problems = problems
        if self.answer_mode == 'silent':
            return
        reply = {'Name': 'OPLocalSearch', 'SessionID': '0x%08X' % SESSION_ID,
                 'OPLocalSearch': [local_device(i) for i in range(self.local_devices)]}
        if self.local_ret is not None:
            reply['Ret'] = self.local_ret
        writer.write(frame(1635, scramble(json.dumps(reply).encode(), self.key) + b'\0', SESSION_ID))
        await writer.drain()

    async def push(self, arg):
        writer = self.main_writer if arg[0] == 'main' else self.claimed.get(int(arg[0]))
        if writer is None:
            return 'ERR no connection'
        msg_id, channel, end, param1 = (int(x) for x in arg[1:5])
        body = b'' if arg[5] == '-' else bytes.fromhex(arg[5])
        if 'raw' not in arg[6:]:
            body = scramble(body, self.key)
        writer.write(HEADER.pack(0xFF, 0, param1, 0, SESSION_ID, 0, channel, end, msg_id, len(body)) + body)
        await writer.drain()
        return 'OK'

    async def stream(self, arg):
        writer = self.claimed.get(int(arg[0]))
        if writer is None:
            return 'ERR no connection'
        msg_id, channel, path, seed, out_path = int(arg[1]), int(arg[2]), arg[3], int(arg[4]), arg[5]
        stream, frames = cut_stream(path)
        if stream is None:
            return 'ERR packets do not cover the file'
        with open(out_path, 'wb') as f:
            f.write(stream)
        rng, at, blocks = random.Random(seed), 0, 0
        while at < len(stream):
            n = rng.randint(1, 4096)
            body = bytes(stream[at:at + n])
            writer.write(HEADER.pack(0xFF, 0, 0, 0, SESSION_ID, 0, channel, 0, msg_id, len(body)) + body)
            at += n
            blocks += 1
        await writer.drain()
        return 'OK %d %d %d' % (frames, len(stream), blocks)

    async def send_file(self, arg):
        writer = self.claimed.get(int(arg[0]))
        if writer is None:
            return 'ERR no connection'
        msg_id, channel, path, seed = int(arg[1]), int(arg[2]), arg[3], int(arg[4])
        data = (b'' if arg[5] == '-' else bytes.fromhex(arg[5])) + open(path, 'rb').read()
        rng, at, blocks = random.Random(seed), 0, 0
        while at < len(data):
            n = rng.randint(1, 4096)
            self.send_raw(writer, msg_id, channel, data[at:at + n])
            at += n
            blocks += 1
        writer.write(HEADER.pack(0xFF, 0, 0, 0, SESSION_ID, 0, channel, 1, msg_id, 0))
        await writer.drain()
        return 'OK %d %d' % (len(data), blocks)

    def send_raw(self, writer, msg_id, channel, body, p1=0, p2=0, seq=0):
        writer.write(HEADER.pack(0xFF, 0, p1, p2, SESSION_ID, seq, channel, 0, msg_id, len(body)) + body)

    async def facepic(self, arg):
        writer = self.claimed.get(2100)
        if writer is None:
            return 'ERR no connection'
        channel, path, head_size = int(arg[0]), arg[1], int(arg[2])
        sizes = [int(x) for x in arg[3].split(',') if x] if len(arg) > 3 else []
        image = open(path, 'rb').read() if path != '-' else b''
        for piece in face_picture_pieces(image, head_size, sizes):
            self.send_raw(writer, 2108, channel, piece)
        await writer.drain()
        return 'OK %d' % len(image)

    async def facecompare(self, arg):
        writer = self.claimed.get(2109)
        if writer is None:
            return 'ERR no connection'
        channel, capture, library, part = int(arg[0]), arg[1], arg[2], int(arg[3])
        members = json.loads(bytes.fromhex(arg[4]).decode()) if len(arg) > 4 and arg[4] != '-' else {}
        members['CaptureImg'] = base64.b64encode(open(capture, 'rb').read()).decode() if capture != '-' else ''
        members['LibPicImg'] = base64.b64encode(open(library, 'rb').read()).decode() if library != '-' else ''
        text = json.dumps({'Name': 'PictureCompareData', 'PictureCompareData': members},
                          ensure_ascii=False).encode()
        body = scramble(text, self.key)
        pieces = compare_parts(body, part)
        for piece, p1, p2, seq in pieces:
            self.send_raw(writer, 2128, channel, piece, p1, p2, seq)
        await writer.drain()
        return 'OK %d %d' % (len(body), len(pieces))

    async def facemonitor(self, arg):
        writer = self.claimed.get(2138)
        if writer is None:
            return 'ERR no connection'
        channel, sizes, piece = int(arg[0]), [int(x) for x in arg[1].split(',')], int(arg[2])
        record = monitor_record(sizes)
        for i in range(0, len(record), piece):
            self.send_raw(writer, 2142, channel, record[i:i + piece], 0xF1 if i == 0 else 0xFD)
        await writer.drain()
        return 'OK %d %s' % (len(record), hashlib.sha256(record).hexdigest())

    def listpacket(self, arg):
        msg_id = int(arg[0])
        got = self.received.get(msg_id)
        if not got:
            return 'ERR none'
        head, body = got[-1]
        problems = []
        if msg_id == 2124:
            try:
                doc = json.loads(body.decode())
                rec = doc['SmartFace.WbListConfig']
            except (ValueError, KeyError, UnicodeDecodeError):
                return 'ERR not the list configuration'
            if doc.get('Name') != 'SmartFace.WbListConfig' or head[4] != SESSION_ID:
                problems.append('envelope')
            keys = ['WbAllNums', 'WbFileIndex', 'WbFileName', 'WbLibIndex', 'WbListMode', 'WbOutMode']
            if sorted(rec) != keys:
                problems.append('members')
            return 'OK %d %d %d %d %d %s %s' % (rec.get('WbOutMode', -1), rec.get('WbListMode', -1),
                                                rec.get('WbAllNums', -1), rec.get('WbLibIndex', -1),
                                                rec.get('WbFileIndex', -1),
                                                rec.get('WbFileName', '').encode().hex() or '-',
                                                ','.join(problems) or '-')
        if msg_id == 2136:
            if head[4] != 0:
                problems.append('session')
            if len(body) < 2048:
                return 'ERR short'
            kind, length = struct.unpack_from('<iI', body, 0)[0], struct.unpack_from('<I', body, 116)[0]
            picture = body[2048:]
            if picture and length != len(picture):
                problems.append('length')
            return 'OK %d %d %d %s %s %s %s %s' % (
                kind, length, len(picture), text_at(body, 16, 36), text_at(body, 256, 36), text_at(body, 324, 64),
                hashlib.sha256(picture).hexdigest() if picture else '-', ','.join(problems) or '-')
        if head[4] != SESSION_ID:
            problems.append('session')
        if len(body) < 128:
            return 'ERR short'
        kind, mode = struct.unpack_from('<ii', body, 0)
        length, gender = struct.unpack_from('<I', body, 20)[0], struct.unpack_from('<i', body, 92)[0]
        picture = body[128:]
        if length != len(picture):
            problems.append('length')
        return 'OK %d %d %d %d %s %d %s %s' % (kind, mode, length, len(picture), text_at(body, 24, 64), gender,
                                              hashlib.sha256(picture).hexdigest() if picture else '-',
                                              ','.join(problems) or '-')

    async def listanswer(self, arg):
        writer = self.claimed.get(2104)
        if writer is None:
            return 'ERR no connection'
        msg_id, channel, record = int(arg[0]), int(arg[1]), bytes.fromhex(arg[2])
        data = b'' if arg[3] == '-' else bytes.fromhex(arg[3])
        piece = int(arg[4])
        self.send_raw(writer, msg_id, channel, record, 0xF1)
        pieces = 0
        for i in range(0, len(data), piece):
            self.send_raw(writer, msg_id, channel, data[i:i + piece], 0xFD)
            pieces += 1
        await writer.drain()
        return 'OK %d' % pieces

    def compare_body(self, picture):
        text = json.dumps({'Name': 'PictureCompareData', 'PictureCompareData': {
            'CaptureImg': base64.b64encode(picture).decode(), 'LibPicImg': ''}}).encode()
        return scramble(text, self.key)

    def alarm_body(self, channel):
        text = json.dumps({'AlarmInfo': {'Channel': channel, 'Event': 'VideoMotion', 'Status': 'Start',
                                         'StartTime': '2026-01-02 03:04:05'},
                           'Name': 'AlarmInfo', 'SessionID': '0x%08X' % SESSION_ID})
        return scramble(text.encode(), self.key) + b'\0'

    def chatter_event(self, writer, claim, channel, media, at):
        """One event of the claim's kind on its connection (1, or 0 for none); at: each
        connection's place in the stream or the file."""
        stream, clip, picture = media
        if claim == 1413:
            start = at.get(writer, 0)
            block = stream[start:start + 1500]
            at[writer] = (start + len(block)) % len(stream)
            self.send_raw(writer, 1412, channel, block)
        elif claim == 1424:
            start = at.get(writer, 0)
            if start < 0:
                return 0
            block = clip[start:start + 4096]
            if block:
                self.send_raw(writer, 1426, channel, block)
                at[writer] = start + len(block)
            else:  # the end mark, once
                writer.write(HEADER.pack(0xFF, 0, 0, 0, SESSION_ID, 0, channel, 1, 1426, 0))
                at[writer] = -1
        elif claim == 2100:
            for piece in face_picture_pieces(picture, 256, [len(picture)]):
                self.send_raw(writer, 2108, channel, piece)
        elif claim == 2109:
            for piece, p1, p2, seq in compare_parts(self.compare_body(picture), 700):
                self.send_raw(writer, 2128, channel, piece, p1, p2, seq)
        elif claim == 2138:
            record = monitor_record([10, 20, 30, 0, 0, 0, 5])
            for i in range(0, len(record), 300):
                self.send_raw(writer, 2142, channel, record[i:i + 300], 0xF1 if i == 0 else 0xFD)
        elif claim == 2200:
            self.send_raw(writer, 2204, channel, b'p' * (64 + len(at) % 64))
        elif claim == 2104:
            self.send_raw(writer, 2125, channel, b'\x02' + bytes(127), 0xF1)
        else:
            return 0
        return 1

    async def chatter(self, ms, media):
        at = {}
        while True:
            sent = 0
            for writer, (claim, channel) in list(self.open_claims.items()):
                if writer.transport.get_write_buffer_size() < (1 << 20):
                    sent += self.chatter_event(writer, claim, channel, media, at)
            for writer in list(self.alarm_writers):
                if writer.transport.get_write_buffer_size() < (1 << 20):
                    self.send_raw(writer, 1504, 0, self.alarm_body(1))
                    sent += 1
            for writer in [w for w in at if w not in self.open_claims]:
                del at[writer]
            self.chatter_counts[0] += 1
            self.chatter_counts[1] += sent
            await asyncio.sleep(ms / 1000.0)

    def start_chatter(self, arg):
        if self.chatter_task:
            self.chatter_task.cancel()
            self.chatter_task = None
        if arg[0] == 'off':
            return 'OK'
        stream, _ = cut_stream(arg[1])
        if not stream:
            return 'ERR packets do not cover the file'
        media = (stream, open(arg[1], 'rb').read(), open(arg[2], 'rb').read())
        self.chatter_task = asyncio.ensure_future(self.chatter(int(arg[0]), media))
        return 'OK'

    async def wait_keepalives(self, count, ms):
        loop = asyncio.get_running_loop()
        deadline = loop.time() + ms / 1000.0
        while self.keepalives < count:
            left = deadline - loop.time()
            if left <= 0:
                return 'ERR timeout'
            self.keepalive_seen.clear()
            try:
                await asyncio.wait_for(self.keepalive_seen.wait(), left)
            except asyncio.TimeoutError:
                pass
        return 'OK %d' % self.keepalives

    async def answer_named(self, answer, name, head, writer, value=None):
        """A per-name answer of optrinet_settings.py: True when it was given or withheld."""
        if answer is None:
            return False
        if answer != 'silent':
            doc = {'Name': name or '', 'Ret': answer, 'SessionID': '0x%08X' % SESSION_ID}
            if value is not None and answer == 100:
                doc[name] = value
            text = scramble(json.dumps(doc).encode(), self.key) + b'\0'
            writer.write(frame(head[8] + 1, text, SESSION_ID, head[5]))
            await writer.drain()
        return True

    async def run(self, words):
        cmd, arg = words[0], words[1:]
        if cmd == 'key':
            self.key = arg[0].encode()
        elif cmd == 'password':
            self.password = bytes.fromhex(arg[0]) if arg and arg[0] != '-' else b''
        elif cmd == 'ret':
            self.ret = int(arg[0])
        elif cmd == 'reply':
            self.reply_text = None if arg[0] == '-' else bytes.fromhex(arg[0])
        elif cmd == 'delay':
            self.never = arg[0] == 'never'
            self.delay = 0 if self.never else int(arg[0])
        elif cmd == 'logins':
            user = self.last_user.hex() if self.last_user else '-'
            return 'OK %d %s %s' % (self.logins, ','.join(self.login_problems) or '-', user or '-')
        elif cmd == 'keepalives':
            return 'OK %d %s' % (self.keepalives, ','.join(self.keepalive_problems) or '-')
        elif cmd == 'conns':
            return 'OK %d %d' % (self.accepted, len(self.writers))
        elif cmd == 'drop':
            for w in list(self.writers):
                w.close()
        elif cmd == 'answer':
            self.answer_mode = arg[0]
            if arg[0] == 'ret':
                self.answer_ret = int(arg[1])
        elif cmd == 'value':
            self.values[arg[0]] = None if arg[1] == '-' else json.loads(bytes.fromhex(arg[1]).decode())
        elif cmd == 'text':
            if arg[1] == '-':
                self.texts.pop(arg[0], None)
            else:
                self.texts[arg[0]] = None if arg[1] == 'empty' else bytes.fromhex(arg[1])
        elif cmd == 'binary':
            self.binaries[int(arg[0])] = bytes.fromhex(arg[1])
        elif cmd == 'pages':
            self.pages = int(arg[0])
        elif cmd == 'queries':
            msg_id, name, seq, p1, p2 = self.last_query
            return 'OK %d %s %d %s %d %d %d' % (self.queries, ','.join(self.query_problems) or '-', msg_id,
                                                name.encode().hex() if name else '-', seq, p1, p2)
        elif cmd == 'sets':
            msg_id, seq, text = self.last_set
            return 'OK %d %s %d %d %s' % (self.sets, ','.join(self.set_problems) or '-', msg_id, seq,
                                          text.hex() or '-')
        elif cmd == 'walk':
            from config_walk import Walk
            self.walk = Walk(int(arg[0]), int(arg[1]), int(arg[2]))
            for name, member, value in self.walk.answers:
                self.values[name] = value
                self.members[name] = member
            return 'OK %d' % self.walk.size
        elif cmd == 'walked':
            why = self.walk.judge(self.last_set[2].decode('utf-8', 'replace'), self.set_texts) if self.walk \
                else 'no walk'
            return 'ERR ' + why if why else 'OK'
        elif cmd == 'files':
            start = datetime.datetime(2026, 1, 1)
            minute = datetime.timedelta(minutes=1)
            kb = int(arg[2]) if len(arg) > 2 else 1024
            ext = arg[3] if len(arg) > 3 else 'h264'
            self.files[int(arg[0])] = [
                (start + i * minute, start + (i + 1) * minute,
                 '/idea0/2026-01-01/%03d/%05d.%s' % (int(arg[0]), i, ext), kb) for i in range(int(arg[1]))]
        elif cmd == 'logs':
            self.logs = [{'Data': 'entry %d' % i, 'Position': i, 'Time': '2026-01-01 00:00:%02d' % (i % 60),
                          'Type': 'LogIn', 'User': 'admin'} for i in range(1, int(arg[0]) + 1)]
        elif cmd == 'libanswer':
            self.lib_answer = b'' if arg[0] == '-' else bytes.fromhex(arg[0])
        elif cmd == 'snapshot':
            if arg[0] == '-':
                self.snapshot = b''
            else:
                with open(arg[0], 'rb') as f:
                    self.snapshot = f.read()
            if len(arg) > 1:
                self.snap_part = int(arg[1])
        elif cmd == 'upgrade':
            self.upgrade_codes = tuple(int(x) for x in arg[:3])
        elif cmd == 'upgraded':
            data = b''.join(self.pieces)
            return 'OK %d %s %s %s %d' % (len(self.pieces), ','.join(self.upgrade_problems) or '-',
                                          hashlib.sha256(data).hexdigest() if data else '-',
                                          self.announced[0].encode().hex() or '-', self.announced[1])
        elif cmd == 'serial':
            return 'OK %s %s %s' % (self.transparent['RS232'], self.transparent['RS485'],
                                    self.serial_data.hex() or '-')
        elif cmd == 'searches':
            msg_id, seq, text = self.last_search
            return 'OK %d %s %d %d %s' % (self.searches, ','.join(self.search_problems) or '-', msg_id, seq,
                                          text.hex() or '-')
        elif cmd == 'claimret':
            self.claim_ret[int(arg[0])] = None if arg[1] == 'never' else int(arg[1])
        elif cmd == 'monitorret':
            self.monitor_ret = None if arg[0] == 'never' else int(arg[0])
        elif cmd == 'talkret':
            self.talk_ret = None if arg[0] == 'never' else int(arg[0])
        elif cmd == 'playret':
            self.play_ret = None if arg[0] == 'never' else int(arg[0])
        elif cmd == 'audio':
            return 'OK ' + (self.audio.hex() or '-')
        elif cmd == 'stream':
            return await self.stream(arg)
        elif cmd == 'send':
            return await self.send_file(arg)
        elif cmd == 'count':
            return 'OK %d' % len(self.received.get(int(arg[0]), []))
        elif cmd == 'last':
            got = self.received.get(int(arg[0]))
            if not got:
                return 'ERR none'
            head, text = got[-1]
            return 'OK %d %d %d %d %s' % (head[6], head[5], head[7], head[9], text.hex() or '-')
        elif cmd == 'push':
            return await self.push(arg)
        elif cmd == 'chatter':
            return self.start_chatter(arg)
        elif cmd == 'chatted':
            return 'OK %d %d' % tuple(self.chatter_counts)
        elif cmd in optrinet_events.COMMANDS:
            return await optrinet_events.run(self, cmd, arg, scramble, SESSION_ID)
        elif cmd == 'subret':
            self.sub_ret[int(arg[0])] = None if arg[1] == 'never' else int(arg[1])
        elif cmd == 'facepic':
            return await self.facepic(arg)
        elif cmd == 'facecompare':
            return await self.facecompare(arg)
        elif cmd == 'facemonitor':
            return await self.facemonitor(arg)
        elif cmd == 'listpacket':
            return self.listpacket(arg)
        elif cmd == 'listanswer':
            return await self.listanswer(arg)
        elif cmd == 'localsearch':
            self.local_devices = int(arg[0])
            self.local_ret = None if arg[1] == 'noret' else int(arg[1])
        elif cmd == 'localrecord':
            return 'OK ' + local_record(int(arg[0])).hex()
        elif cmd == 'localsearched':
            return 'OK %d %s %s' % (self.local_searches, ','.join(self.local_problems) or '-',
                                    self.local_protocol or '-')
        elif cmd == 'wait_keepalives':
            return await self.wait_keepalives(int(arg[0]), int(arg[1]))
        elif cmd == 'fold':
            return 'OK ' + fold(bytes.fromhex(arg[0]))
        elif cmd in ('accounts', 'accountret', 'accountset'):
            return self.accounts.run(cmd, arg)
        elif cmd in SETTINGS_COMMANDS:
            return self.settings.run(cmd, arg)
        else:
            return 'ERR unknown ' + cmd
        return 'OK'


async def main():
    host = '127.0.0.1'
    if '--host' in sys.argv:
        host = sys.argv[sys.argv.index('--host') + 1]
    port = int(sys.argv[sys.argv.index('--port') + 1]) if '--port' in sys.argv else 0
    device = Device()
    server = await asyncio.start_server(device.serve, host, port)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        if not line or line.strip() == 'quit':
            break
        words = line.split()
        if not words:
            continue
        try:
            answer = await device.run(words)
        except Exception as e:  # a test's mistake shows as its answer, not as a hang
            answer = 'ERR %s %s' % (e.__class__.__name__, e)
        print(answer, flush=True)
    server.close()


if __name__ == '__main__':
    # A write to a connection the library has just closed is expected here (pushes
    # race with stops); asyncio would warn of each on stderr.
    logging.getLogger('asyncio').setLevel(logging.ERROR)
    asyncio.run(main())
