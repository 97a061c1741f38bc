#!/usr/bin/env python3
"""A fake Morvik recorder on loopback, behind the stand-in library.

Speaks the stand-in's framed protocol (16-byte head: "MRVK", u16 type, u16 0,
u32 sequence, u32 length). Every record it answers with is laid out here with
struct at the byte offsets the backend reads: the 832-byte device information,
the 727732-byte user rights (right names, groups, users), the 229-byte function
record, the 5572-byte storage record, the 46340-byte search result, the 72-byte
packet headers and the network, DNS, DHCP, Wi-Fi and Wi-Fi list records.

A written configuration record is kept and answers the next read of its command;
user, group and password writes are also logged decoded ({"type": "write", ...}).

Prints "PORT <n>" once it listens. Every request is appended to --log as one JSON
line {"type": t, "body": "<hex>"} (bodies of record writes included, logins
without the password). While the --mute-file exists the device answers logins and
nothing else (a recorder that went silent after the login): each other request is
logged {"type": t, "muted": true} and left unanswered.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "standin"))
from framed_fake_device import FramedClient, JsonLog, access_units, cstr, serve  # noqa: E402

MAGIC = 0x4B56524D
LOGIN, LOGOUT, ALARM, GETCFG, SETCFG, LIVE, STOP, SEARCH, PLAYBACK, PLAYCTRL = range(1, 11)
DOWNLOAD, DOWNPOS, UPGRADE, UPDATA, UPEND, UPCLOSE, PTZ, CONTROL, QUERY = range(11, 20)
MESSAGE, FRAME, POSPUSH, UPPROGRESS = 100, 101, 102, 103

INFO_SIZE = 832
RIGHTS_SIZE = 727732
RIGHTS_COUNT_AT = 329808
RIGHTS_USERS_AT = 329812
USER_ENTRY = 6632
GROUPS_AT = 6404
GROUP_ENTRY = 6468
NET_SIZE, DNS_SIZE, DHCP_SIZE, WIFI_SIZE, AP_LIST_SIZE, AP_ENTRY = 144, 8, 165, 284, 4484, 140
FUNCTION_SIZE = 229
STORAGE_SIZE = 5572
DISK_ENTRY = 696
PART_ENTRY = 160
SEARCH_SIZE = 46340
PACKET_HEAD = 72


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--log")
    p.add_argument("--clip", help="Annex-B H.264 with access unit delimiters")
    p.add_argument("--account", default="admin:secret", help="user:password the login takes")
    p.add_argument("--login-error", type=int, default=0, help="answer every login with this error")
    p.add_argument("--login-silent", action="store_true", help="never answer a login")
    p.add_argument("--login-short", action="store_true", help="accept a login without its record")
    p.add_argument("--version", default="V1.2")
    p.add_argument("--device-type", type=int, default=0)
    p.add_argument("--analog", type=int, default=4)
    p.add_argument("--digital", type=int, default=2)
    p.add_argument("--wifi", type=int, default=0, help="byte 56 of the function record")
    p.add_argument("--rights", default="admin:StorageManager,NetConfig,Other",
                   help="user:right,right;user:... entries of the rights record")
    p.add_argument("--user-count", type=int, help="user count written (default: the entries)")
    p.add_argument("--right-count", type=int, help="right count written in every entry")
    p.add_argument("--messages", default="", help="kind:channel,... sent once the alarm channel opens")
    p.add_argument("--message-size", type=int, default=172)
    p.add_argument("--disconnect-ms", type=int, default=-1,
                   help="close the connection this long after the alarm channel opened")
    p.add_argument("--config", action="append", default=[], help="CMD=RESULT for writes and reads")
    p.add_argument("--get-result", action="append", default=[], help="CMD=RESULT for reads only")
    p.add_argument("--set-result", action="append", default=[], help="CMD=RESULT for writes only")
    p.add_argument("--all-rights", default="", help="right names of the rights record, comma separated")
    p.add_argument("--all-right-count", type=int, help="right-name count written")
    p.add_argument("--groups", default="", help="name:memo:right,right;... group entries")
    p.add_argument("--group-count", type=int, help="group count written")
    p.add_argument("--user-meta", default="", help="user:group:memo:password;... for the --rights entries")
    p.add_argument("--mac", default="00:12:34:56:78:9a")
    p.add_argument("--dhcp", default="0,1,1,0,1", help="Enable bytes of the five DHCP entries")
    p.add_argument("--wifi-enable", type=int, default=0)
    p.add_argument("--aps", default="", help="ssid:rssi:channel;... of the Wi-Fi network list")
    p.add_argument("--ap-count", type=int, help="network count written")
    p.add_argument("--ntp-server", default="time.nist.gov")
    p.add_argument("--zone", type=int, default=-480, help="time-zone minutes of the zone record")
    p.add_argument("--packet-lengths", default="30", help="PacketLength per channel, comma separated (last repeats)")
    p.add_argument("--region0", type=int, default=0x7F, help="first region word of every motion record")
    p.add_argument("--grid", default="18:22", help="GridRow:GridColumn of the motion area")
    p.add_argument("--titles", default="Gate,Yard,Hall,Dock,Roof,Lane", help="channel titles, comma separated")
    p.add_argument("--logs", default="System:admin:Reboot;Alarm:sys:Motion;Gap:x:;Late:y:Never",
                   help="type:user:data;... log entries (empty data ends the list)")
    p.add_argument("--remote", default="2:bob:pw1:10.0.0.7:80:1:cam1:5;0",
                   help="per IP channel: connid:user:password:ip:port:protocol:name:devtype, or connid alone")
    p.add_argument("--status", default="Connected,connected", help="Status text per IP channel")
    p.add_argument("--found", default="camA:10.0.0.21:8000;camB:10.0.0.22:8001|camC:10.0.0.23:80",
                   help="kind-0 hosts | kind-1 hosts, name:ip:port")
    p.add_argument("--daynight", type=int, default=4, help="DayNightMode index of every camera record")
    p.add_argument("--silent", action="append", type=int, default=[], help="never answer this command")
    p.add_argument("--mute-file", default="",
                   help="while this file exists, answer logins only; every other request is logged muted")
    p.add_argument("--short", action="append", type=int, default=[], help="answer this command short")
    p.add_argument("--disks", default="1024000/512000/1,512/100/0",
                   help="disks separated by ';', partitions total/free/state separated by ','")
    p.add_argument("--disk-count", type=int, help="disk count written")
    p.add_argument("--part-count", type=int, help="partition count written in every disk")
    p.add_argument("--search", default="0-9:2,10-12:3", help="minute ranges first-last:value")
    p.add_argument("--search-num", type=int, default=1)
    p.add_argument("--search-fail", action="store_true")
    p.add_argument("--frames", type=int, default=0, help="frames an archive play or download sends")
    p.add_argument("--rate", type=int, default=25, help="dwFrameRate of the frames")
    p.add_argument("--audio", action="store_true", help="an audio packet after every key frame")
    p.add_argument("--audio-every-frame", action="store_true",
                   help="after every video frame an audio packet of one frame's length (8-byte head, A-law)")
    p.add_argument("--download-wait", type=float, default=0.002, help="seconds between download frames")
    p.add_argument("--live-error", type=int, default=0)
    p.add_argument("--play-error", type=int, default=0)
    p.add_argument("--download-error", type=int, default=0)
    p.add_argument("--upgrade-error", type=int, default=0)
    p.add_argument("--upgrade-steps", default="30,70,100", help="percents while the device writes")
    p.add_argument("--ptz-result", type=int, default=1)
    p.add_argument("--control-result", type=int, default=1)
    return p.parse_args()


ARGS = parse_args()
log = JsonLog(ARGS.log)
STORE = {}  # command -> the record last written, shared by every connection
STORE_LOCK = threading.Lock()


FRAMES = access_units(ARGS.clip, 1, 3)


def config_result(cmd, extra=()):
    for c in list(extra) + ARGS.config:
        k, v = c.split("=")
        if int(k) == cmd:
            return int(v)
    return None


def info_record():
    r = bytearray(INFO_SIZE)
    r[0:64] = cstr(ARGS.version, 64)
    struct.pack_into("<i", r, 288, ARGS.analog)
    struct.pack_into("<i", r, 324, ARGS.digital)
    struct.pack_into("<i", r, 332, ARGS.device_type)
    return bytes(r)


def ip4(text):
    return bytes(int(x) for x in text.split("."))


def rights_record():
    r = bytearray(RIGHTS_SIZE)
    names = [x for x in ARGS.all_rights.split(",") if x]
    struct.pack_into("<i", r, 0, ARGS.all_right_count if ARGS.all_right_count is not None else len(names))
    for k, right in enumerate(names[:200]):
        r[4 + 32 * k: 36 + 32 * k] = cstr(right, 32)
    groups = [g for g in ARGS.groups.split(";") if g]
    struct.pack_into("<i", r, GROUPS_AT, ARGS.group_count if ARGS.group_count is not None else len(groups))
    for n, entry in enumerate(groups[:50]):
        name, memo, rights = (entry.split(":") + ["", ""])[:3]
        gnames = [x for x in rights.split(",") if x]
        at = GROUPS_AT + 4 + n * GROUP_ENTRY
        struct.pack_into("<i", r, at, len(gnames))
        r[at + 4: at + 36] = cstr(memo, 32)
        r[at + 36: at + 68] = cstr(name, 32)
        for k, right in enumerate(gnames[:200]):
            r[at + 68 + 32 * k: at + 100 + 32 * k] = cstr(right, 32)
    meta = {}
    for entry in [m for m in ARGS.user_meta.split(";") if m]:
        user, group, memo, password = (entry.split(":") + ["", "", ""])[:4]
        meta[user] = (group, memo, password)
    users = [u for u in ARGS.rights.split(";") if u]
    for n, entry in enumerate(users[:60]):
        name, _, rights = entry.partition(":")
        names = [x for x in rights.split(",") if x]
        at = RIGHTS_USERS_AT + n * USER_ENTRY
        count = ARGS.right_count if ARGS.right_count is not None else len(names)
        struct.pack_into("<i", r, at, count)
        for k, right in enumerate(names[:200]):
            r[at + 4 + 32 * k: at + 36 + 32 * k] = cstr(right, 32)
        r[at + 6468: at + 6500] = cstr(name, 32)
        group, memo, password = meta.get(name, ("", "", ""))
        r[at + 6404: at + 6436] = cstr(group, 32)
        r[at + 6436: at + 6468] = cstr(memo, 32)
        r[at + 6500: at + 6628] = cstr(password, 128)
    count = ARGS.user_count if ARGS.user_count is not None else len(users)
    struct.pack_into("<i", r, RIGHTS_COUNT_AT, count)
    return bytes(r)


def net_record():
    r = bytearray(NET_SIZE)
    r[0:64] = cstr("recorder", 64)
    r[64:68] = ip4("192.168.1.10")
    r[68:72] = ip4("255.255.255.0")
    r[72:76] = ip4("192.168.1.1")
    struct.pack_into("<8i", r, 76, 80, 34567, 8443, 34568, 10, 1, 4096, 2)
    r[108] = 1
    r[109:141] = cstr(ARGS.mac, 32)
    r[141:144] = b"\x07\x07\x07"  # padding the device keeps
    return bytes(r)


def dns_record():
    return ip4("8.8.8.8") + ip4("1.1.1.1")


def dhcp_record():
    r = bytearray(DHCP_SIZE)
    names = ["eth0", "eth1", "wlan0", "ppp0", "usb0"]
    for i, enable in enumerate(int(x) for x in ARGS.dhcp.split(",")[:5]):
        r[33 * i] = enable
        r[33 * i + 1: 33 * i + 33] = cstr(names[i], 32)
    return bytes(r)


def wifi_record():
    r = bytearray(WIFI_SIZE)
    r[0] = ARGS.wifi_enable
    r[1:37] = cstr("home", 36)
    struct.pack_into("<i", r, 40, 6)
    r[44:76] = cstr("Infra", 32)
    r[76:108] = cstr("AES", 32)
    r[108:140] = cstr("WPA2PSK", 32)
    struct.pack_into("<i", r, 140, 1)
    r[144:272] = cstr("wifikey", 128)
    r[272:276] = ip4("10.0.0.5")
    r[276:280] = ip4("255.255.0.0")
    r[280:284] = ip4("10.0.0.1")
    return bytes(r)


def ap_list_record():
    r = bytearray(AP_LIST_SIZE)
    aps = [a for a in ARGS.aps.split(";") if a]
    struct.pack_into("<i", r, 0, ARGS.ap_count if ARGS.ap_count is not None else len(aps))
    for n, entry in enumerate(aps[:32]):
        ssid, rssi, channel = entry.split(":")
        at = 4 + n * AP_ENTRY
        r[at: at + 32] = cstr(ssid, 32)
        struct.pack_into("<iii", r, at + 32, 1000 + n, int(rssi), int(channel))
        r[at + 44: at + 76] = cstr("Infra", 32)
        r[at + 76: at + 108] = cstr("AES", 32)
        r[at + 108: at + 140] = cstr("WPA2PSK", 32)
    return bytes(r)


SYSTIME_SIZE, LOCATION_SIZE, ZONE_SIZE, NTP_SIZE = 32, 192, 8, 216
RECORD_SIZE, MOTION_SIZE, AREA_SIZE, HVR_SIZE, CHMODE_SIZE = 1360, 2696, 8, 2088, 2056


def ntp_record():
    r = bytearray(NTP_SIZE)
    r[0] = 1
    r[4:68] = cstr(ARGS.ntp_server, 64)
    r[68:208] = b"\x33" * 140  # the rest of the server block, kept
    struct.pack_into("<ii", r, 208, 30, 7)
    return bytes(r)


def systime_record():
    return struct.pack("<8i", 2026, 12, 15, 2, 10, 20, 30, 1)


def location_record():
    r = bytearray(LOCATION_SIZE)
    struct.pack_into("<i", r, 0, 77)
    struct.pack_into("<i", r, 136, 0)
    struct.pack_into("<6i", r, 144, 2000, 4, 1, 1, 2, 15)
    struct.pack_into("<6i", r, 168, 2000, 9, 1, 1, 2, 45)
    return bytes(r)


def zone_record():
    return struct.pack("<i", ARGS.zone) + b"\x55\x55\x55\x55"


def record_config(ch):
    lengths = [int(x) for x in ARGS.packet_lengths.split(",")]
    r = bytearray(RECORD_SIZE)
    struct.pack_into("<iBBBBii", r, 0, 5, 1, 9, 9, 9, lengths[min(ch, len(lengths) - 1)], 2)
    for d in range(7):
        for s in range(6):
            struct.pack_into("<7i", r, 16 + 168 * d + 28 * s, 1, s * 4, d, 7, s * 4 + 3, 59, 8)
            struct.pack_into("<i", r, 1192 + 24 * d + 4 * s, (s + d + ch) % 8)
    return bytes(r)


def motion_config(ch):
    r = bytearray(MOTION_SIZE)
    r[0] = ch % 2
    struct.pack_into("<i", r, 4, 3 + ch)
    struct.pack_into("<i", r, 8, ARGS.region0)
    for k in range(1, 32):
        struct.pack_into("<I", r, 8 + 4 * k, 0x1000 + k)
    for k in range(64):
        r[136 + k] = 0xEE  # a record mask byte, never a region row
        struct.pack_into("<ii", r, 788 + 8 * k, k % 4, k + 100)
    for d in range(7):
        struct.pack_into("<7i", r, 1300 + 168 * d, 1, d, 10, 0, 20, 30, 0)
    r[2480] = 1
    r[2482] = 0
    return bytes(r)


def area_record():
    rows, cols = (int(x) for x in ARGS.grid.split(":"))
    return struct.pack("<ii", rows, cols)


def hvr_record():
    r = bytearray(HVR_SIZE)
    struct.pack_into("<ii", r, 0, 2, 1)
    m0, m1 = 40, 40 + 64
    r[m0 + 0] = 4        # D1, IP
    r[m0 + 32 + 3] = 2   # 1080P, analog
    r[m0 + 6] = 8        # channels that can be played
    r[m1 + 12] = 6       # 1080N, IP
    r[m1 + 32 + 20] = 1  # 4K_N, analog
    r[m1 + 6] = 16
    r[m1 + 7] = 99       # not a format
    return bytes(r)


def channel_mode_record():
    r = bytearray(CHMODE_SIZE)
    struct.pack_into("<i", r, 0, 5)
    struct.pack_into("<i", r, 2052, 0)
    return bytes(r)


TITLES_SIZE, CAMERA_SIZE, CAMERA_RECORD, REMOTE_SIZE, DECODER, STATUS_SIZE = 4096, 5376, 84, 19356, 604, 13696
LOG_RESULT_SIZE, SEARCH_RESULT_SIZE = 20484, 143364


def titles_record():
    r = bytearray(TITLES_SIZE)
    for n, name in enumerate(ARGS.titles.split(",")[:64]):
        r[64 * n: 64 * n + 64] = cstr(name, 64)
    r[64 * 63: 64 * 64] = cstr("spare", 64)
    return bytes(r)


def camera_record():
    r = bytearray(CAMERA_SIZE)
    for n in range(64):
        at = n * CAMERA_RECORD
        struct.pack_into("<i", r, at + 4, ARGS.daynight)
        for off, v in ((16, 1), (40, 0), (44, 1), (56, 0), (76, 1), (0, 0x2A)):
            struct.pack_into("<i", r, at + off, v)
    return bytes(r)


def remote_record(ch):
    r = bytearray(REMOTE_SIZE)
    entries = ARGS.remote.split(";")
    f = entries[ch].split(":") if ch < len(entries) else ["0"]
    struct.pack_into("<i", r, 12, int(f[0]))
    struct.pack_into("<i", r, 19348, 1)
    for k in range(32):
        d = 20 + DECODER * k
        r[d + 1: d + 65] = cstr("wrong%d" % k, 64)  # every entry filled: only the one in use may show
        struct.pack_into("<iii", r, d + 260, 9000 + k, 7, 0)
    if len(f) > 1:
        d = 20 + DECODER * (int(f[0]) - 1)
        r[d] = 1
        r[d + 1: d + 65] = cstr(f[1], 64)
        r[d + 65: d + 129] = cstr(f[2], 64)
        r[d + 129: d + 257] = cstr(f[3], 128)
        struct.pack_into("<ii", r, d + 260, int(f[4]), int(f[5]))
        r[d + 276: d + 340] = cstr(f[6], 64)
        struct.pack_into("<i", r, d + 344, int(f[7]))
    return bytes(r)


def status_record():
    r = bytearray(STATUS_SIZE)
    for n, text in enumerate(ARGS.status.split(",")[:64]):
        r[214 * n + 164: 214 * n + 214] = cstr(text, 50)
    return bytes(r)


def log_result(condition):
    r = bytearray(LOG_RESULT_SIZE)
    log({"type": "logquery", "kind": struct.unpack_from("<i", condition, 0)[0] if len(condition) >= 4 else None,
         "begin": list(struct.unpack_from("<8i", condition, 8)) if len(condition) >= 72 else None,
         "end": list(struct.unpack_from("<8i", condition, 40)) if len(condition) >= 72 else None})
    for n, entry in enumerate([e for e in ARGS.logs.split(";") if e][:128]):
        kind, user, data = entry.split(":")
        at = 4 + 160 * n
        r[at: at + 24] = cstr(kind, 24)
        r[at + 24: at + 56] = cstr(user, 32)
        r[at + 56: at + 124] = cstr(data, 68)
        struct.pack_into("<8i", r, at + 124, 2026, 11, 20 + n, 0, 8, 30 + n, 15, 0)
    return bytes(r)


def search_result(kind):
    r = bytearray(SEARCH_RESULT_SIZE)
    groups = ARGS.found.split("|")
    hosts = [h for h in (groups[kind] if kind < len(groups) else "").split(";") if h]
    struct.pack_into("<i", r, 0, len(hosts))
    for n, host in enumerate(hosts[:256]):
        name, ip, port = host.split(":")
        at = 4 + 560 * n
        r[at: at + 64] = cstr(name, 64)
        r[at + 64: at + 68] = ip4(ip)
        r[at + 68: at + 72] = ip4("255.255.255.0")
        r[at + 72: at + 76] = ip4("10.0.0.1")
        struct.pack_into("<i", r, at + 240, int(port))
        r[at + 269: at + 289] = cstr("00:aa:bb:cc:dd:%02x" % n, 20)
    return bytes(r)


PER_CHANNEL = {23: record_config, 24: motion_config, 79: remote_record}


def stored_or(cmd, ch, make):
    """The record last written for (command, channel), else the device's own."""
    if cmd in PER_CHANNEL:
        if ch == -1:
            return b"".join(stored_or(cmd, n, make) for n in range(64))
        with STORE_LOCK:
            got = STORE.get((cmd, ch))
        return got if got is not None else PER_CHANNEL[cmd](ch)
    with STORE_LOCK:
        got = STORE.get(cmd)
    return got if got is not None else make()


def texts(record, at, count, width=32):
    return [record[at + width * k: at + width * (k + 1)].split(b"\0")[0].decode() for k in range(count)]


def user_fields(record):
    """A user record as the device reads it."""
    n = struct.unpack_from("<i", record, 0)[0]
    return {"rights": texts(record, 4, min(max(n, 0), 200)), "group": texts(record, 6404, 1)[0],
            "memo": texts(record, 6436, 1)[0], "name": record[6468:6500].split(b"\0")[0].decode(),
            "password": texts(record, 6500, 1, 128)[0], "flags": [record[6628], record[6629]]}


def group_fields(record):
    n = struct.unpack_from("<i", record, 0)[0]
    return {"rights": texts(record, 68, min(max(n, 0), 200)), "memo": texts(record, 4, 1)[0],
            "name": record[36:68].split(b"\0")[0].decode()}


def decoded_write(cmd, ch, record):
    """What a write of the user commands says, read at the device's offsets."""
    if cmd in (2, 4) and len(record) == 6632:
        return user_fields(record)
    if cmd == 3 and len(record) == 6664:
        return dict(user_fields(record[32:]), current=texts(record, 0, 1)[0])
    if cmd in (5, 7) and len(record) == 6468:
        return group_fields(record)
    if cmd == 6 and len(record) == 6500:
        return dict(group_fields(record[32:]), current=texts(record, 0, 1)[0])
    if cmd == 8 and len(record) == 288:
        return {"user": texts(record, 0, 1)[0], "old": texts(record, 32, 1, 128)[0],
                "new": texts(record, 160, 1, 128)[0]}
    return None


def function_record():
    r = bytearray(FUNCTION_SIZE)
    r[56] = ARGS.wifi
    return bytes(r)


def storage_record():
    r = bytearray(STORAGE_SIZE)
    disks = [d for d in ARGS.disks.split(";") if d]
    for n, disk in enumerate(disks[:8]):
        parts = [p for p in disk.split(",") if p]
        at = 4 + n * DISK_ENTRY
        struct.pack_into("<ii", r, at, n, ARGS.part_count if ARGS.part_count is not None else len(parts))
        for k, part in enumerate(parts[:4]):
            total, free, state = (int(x) for x in part.split("/"))
            struct.pack_into("<IIii", r, at + 8 + k * PART_ENTRY + 56, total, free, state, 10 * n + k)
    struct.pack_into("<i", r, 0, ARGS.disk_count if ARGS.disk_count is not None else len(disks))
    return bytes(r)


def search_record():
    r = bytearray(SEARCH_SIZE)
    struct.pack_into("<i", r, 0, ARGS.search_num)
    minutes = [0] * 1440
    for part in [p for p in ARGS.search.split(",") if p]:
        span, _, value = part.partition(":")
        first, _, last = span.partition("-")
        for m in range(int(first), int(last) + 1):
            minutes[m] = int(value)
    for j in range(720):
        r[8 + j] = (minutes[2 * j] << 4) | minutes[2 * j + 1]
    return bytes(r)


def packet(stream, kind, data, number, rate):
    head = bytearray(PACKET_HEAD)
    tm = time.gmtime()
    struct.pack_into("<i", head, 0, kind)
    struct.pack_into("<Ii", head, 16, len(data), 2 if kind != 10 else 0)
    struct.pack_into("<6i", head, 24, tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)
    struct.pack_into("<IIIi", head, 48, number * 40, 0, number, rate)
    struct.pack_into("<HH", head, 64, 1920 if kind != 10 else 0, 1080 if kind != 10 else 0)
    return struct.pack("<i", stream) + bytes(head) + data


class Client(FramedClient):
    def __init__(self, sock):
        super().__init__(sock, MAGIC)
        self.download_pos = {}
        self.upgrades = {}
        self.next_upgrade = 1

    def reply(self, type_, seq, body):
        self.send(type_, seq, body)

    def handle(self, t, seq, body):
        if t == LOGIN:
            n = struct.unpack_from("<H", body, 0)[0]
            user = body[2:2 + n].decode()
            m = struct.unpack_from("<H", body, 2 + n)[0]
            password = body[4 + n:4 + n + m].decode()
            log({"type": t, "user": user})
            if ARGS.login_silent:
                return
            want_user, _, want_password = ARGS.account.partition(":")
            error = ARGS.login_error
            if not error and user != want_user:
                error = -11302
            elif not error and password != want_password:
                error = -11301
            if error:
                self.reply(t, seq, self.i32(error))
            elif ARGS.login_short:
                self.reply(t, seq, self.i32(0) + info_record()[:100])
            else:
                self.reply(t, seq, self.i32(0) + info_record())
            return
        if ARGS.mute_file and os.path.exists(ARGS.mute_file):
            log({"type": t, "muted": True, "body": body[:64].hex()})
            return
        log({"type": t, "body": body.hex() if len(body) <= 32768 else body[:64].hex()})
        if t == LOGOUT:
            self.reply(t, seq, self.i32(1))
        elif t == ALARM:
            self.reply(t, seq, self.i32(1))
            if struct.unpack_from("<i", body, 0)[0] == 1:
                threading.Thread(target=self.raise_messages, daemon=True).start()
        elif t == GETCFG:
            cmd, ch, size = struct.unpack_from("<iiI", body, 0)
            if cmd in ARGS.silent:
                return
            records = {1: rights_record, 9: function_record, 34: storage_record, 20: net_record,
                       43: dns_record, 37: dhcp_record, 66: wifi_record, 67: ap_list_record, 41: ntp_record,
                       45: systime_record, 18: location_record, 165: zone_record, 13: area_record,
                       141: hvr_record, 103: channel_mode_record, 31: titles_record, 94: camera_record,
                       102: status_record}
            result = config_result(cmd, ARGS.get_result)
            if result is not None and result <= 0:
                self.reply(t, seq, self.i32(result))
                return
            record = stored_or(cmd, ch, records.get(cmd, lambda: bytes(size)))
            if cmd in ARGS.short:
                record = record[: len(record) // 2]
            self.reply(t, seq, self.i32(1) + record)
        elif t == SETCFG:
            cmd, ch = struct.unpack_from("<ii", body, 0)
            if cmd in ARGS.silent:
                return
            record = body[8:]
            fields = decoded_write(cmd, ch, record)
            if fields is not None:
                log(dict(fields, type="write", cmd=cmd, channel=ch))
            result = config_result(cmd, ARGS.set_result)
            if result is None or result > 0 or result == -11401:
                with STORE_LOCK:  # read back by the next read of the same command
                    STORE[(cmd, ch) if cmd in PER_CHANNEL else cmd] = bytes(record)
            self.reply(t, seq, self.i32(1 if result is None else result))
        elif t == LIVE:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.live_error:
                self.reply(t, seq, self.i32(ARGS.live_error))
                return
            self.start_stream(t, seq, stream, live=True)
        elif t == PLAYBACK:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.play_error:
                self.reply(t, seq, self.i32(ARGS.play_error))
                return
            self.start_stream(t, seq, stream)
        elif t == DOWNLOAD:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.download_error:
                self.reply(t, seq, self.i32(ARGS.download_error))
                return
            self.download_pos[stream] = 0
            self.start_stream(t, seq, stream, download=True)
        elif t == STOP:
            stream = struct.unpack_from("<i", body, 0)[0]
            ev = self.streams.pop(stream, None)
            if ev:
                ev.set()
            self.reply(t, seq, self.i32(1))
        elif t == PLAYCTRL:
            self.reply(t, seq, self.i32(1))
        elif t == DOWNPOS:
            stream = struct.unpack_from("<i", body, 0)[0]
            self.reply(t, seq, self.i32(self.download_pos.get(stream, 0)))
        elif t == SEARCH:
            if ARGS.search_fail:
                self.reply(t, seq, self.i32(0))
            elif 23 in ARGS.short:
                self.reply(t, seq, self.i32(1) + search_record()[:1000])
            else:
                self.reply(t, seq, self.i32(1) + search_record())
        elif t == UPGRADE:
            if ARGS.upgrade_error:
                self.reply(t, seq, self.i32(ARGS.upgrade_error))
                return
            uid = self.next_upgrade
            self.next_upgrade += 1
            self.upgrades[uid] = {"total": struct.unpack_from("<i", body, 0)[0], "got": 0}
            self.reply(t, seq, self.i32(uid))
        elif t == UPDATA:
            uid = struct.unpack_from("<i", body, 0)[0]
            if uid in self.upgrades:
                self.upgrades[uid]["got"] += len(body) - 4
            self.reply(t, seq, self.i32(1))
        elif t == UPEND:
            uid = struct.unpack_from("<i", body, 0)[0]
            self.reply(t, seq, self.i32(1))
            log({"type": "upgraded", "bytes": self.upgrades.get(uid, {}).get("got", 0)})
            threading.Thread(target=self.write_firmware, args=(uid,), daemon=True).start()
        elif t in (UPCLOSE, PTZ, CONTROL, QUERY):
            result = {PTZ: ARGS.ptz_result, CONTROL: ARGS.control_result}.get(t, 1)
            if t == QUERY:
                ordinal, kind, size = struct.unpack_from("<iiI", body, 0)
                failing = config_result(ordinal + 1000)  # --config 1014=0 / 1087=0 refuse the query
                if failing is not None:
                    self.reply(t, seq, self.i32(failing))
                elif ordinal == 14 and size == LOG_RESULT_SIZE:
                    self.reply(t, seq, self.i32(1) + log_result(body[12:]))
                elif ordinal == 87 and size == SEARCH_RESULT_SIZE:
                    self.reply(t, seq, self.i32(1) + search_result(kind))
                else:
                    self.reply(t, seq, self.i32(1) + bytes(size))
            else:
                self.reply(t, seq, self.i32(result))
        else:
            self.reply(t, seq, self.i32(-10002))

    def raise_messages(self):
        time.sleep(0.3)  # the client files its session after the alarm channel opened
        for item in [m for m in ARGS.messages.split(",") if m]:
            kind, _, channel = item.partition(":")
            record = bytearray(max(ARGS.message_size, 8))
            struct.pack_into("<ii", record, 0, int(channel), int(kind))
            for k in range(8, len(record)):
                record[k] = 0x5A
            self.send(MESSAGE, 0, bytes(record))
            time.sleep(0.02)
        if ARGS.disconnect_ms >= 0:
            time.sleep(ARGS.disconnect_ms / 1000.0)
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def write_firmware(self, uid):
        for pct in [int(x) for x in ARGS.upgrade_steps.split(",") if x]:
            time.sleep(0.01)
            self.send(UPPROGRESS, 0, struct.pack("<iii", uid, -1, pct))
        time.sleep(0.01)
        self.send(UPPROGRESS, 0, struct.pack("<iii", uid, 0, -1))

    def start_stream(self, t, seq, stream, live=False, download=False):
        ev = threading.Event()
        self.streams[stream] = ev
        self.reply(t, seq, self.i32(1))
        threading.Thread(target=self.stream, args=(stream, ev, live, download), daemon=True).start()

    def stream(self, stream, ev, live, download):
        count = ARGS.frames or len(FRAMES)
        if live:
            ev.wait(0.1)  # the client sets its frame callback after the play started
        n = 0
        while not ev.is_set() and self.alive and (live or n < count):
            kind, data = FRAMES[n % len(FRAMES)]
            self.send(FRAME, 0, packet(stream, kind, data, n, ARGS.rate))
            if ARGS.audio and kind == 1:
                self.send(FRAME, 0, packet(stream, 10, bytes(160), n, 0))
            elif ARGS.audio_every_frame:
                samples = 8000 // max(ARGS.rate, 1)
                self.send(FRAME, 0, packet(stream, 10, bytes(8) + b"\xd5" * samples, n, 0))
            n += 1
            if download:
                pct = n * 100 // count
                self.download_pos[stream] = pct
                if n % 5 == 0 and n < count:
                    self.send(POSPUSH, 0, struct.pack("<ii", stream, pct))
            ev.wait(0.04 if live else ARGS.download_wait)
        if download and not ev.is_set() and self.alive:
            self.send(POSPUSH, 0, struct.pack("<ii", stream, -1))


if __name__ == "__main__":
    serve(Client)
