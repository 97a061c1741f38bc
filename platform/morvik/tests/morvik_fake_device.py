#!/usr/bin/env python3
"""A fake Morvik recorder on loopback, behind the stand-in library.

Speaks the stand-in's framed protocol (16-byte head: "MRVK", u16 type, u16 0,
u32 sequence, u32 length). Every record it answers with is laid out here with
struct at the byte offsets the backend reads: the 832-byte device information,
the 727732-byte user rights, the 229-byte function record, the 5572-byte storage
record, the 46340-byte search result and the 72-byte packet headers.

Prints "PORT <n>" once it listens. Every request is appended to --log as one JSON
line {"type": t, "body": "<hex>"} (bodies of record writes included, logins
without the password).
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
    p.add_argument("--silent", action="append", type=int, default=[], help="never answer this command")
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


FRAMES = access_units(ARGS.clip, 1, 3)


def config_result(cmd):
    for c in ARGS.config:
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


def rights_record():
    r = bytearray(RIGHTS_SIZE)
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
    count = ARGS.user_count if ARGS.user_count is not None else len(users)
    struct.pack_into("<i", r, RIGHTS_COUNT_AT, count)
    return bytes(r)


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
        log({"type": t, "body": body.hex() if len(body) <= 4096 else body[:64].hex()})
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
            records = {1: rights_record, 9: function_record, 34: storage_record}
            result = config_result(cmd)
            if result is not None and result <= 0:
                self.reply(t, seq, self.i32(result))
                return
            record = records[cmd]() if cmd in records else bytes(size)
            if cmd in ARGS.short:
                record = record[: len(record) // 2]
            self.reply(t, seq, self.i32(1) + record)
        elif t == SETCFG:
            cmd = struct.unpack_from("<i", body, 0)[0]
            if cmd in ARGS.silent:
                return
            result = config_result(cmd)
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
                size = struct.unpack_from("<I", body, 8)[0]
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
            n += 1
            if download:
                pct = n * 100 // count
                self.download_pos[stream] = pct
                if n % 5 == 0 and n < count:
                    self.send(POSPUSH, 0, struct.pack("<ii", stream, pct))
            ev.wait(0.04 if live else 0.002)
        if download and not ev.is_set() and self.alive:
            self.send(POSPUSH, 0, struct.pack("<ii", stream, -1))


if __name__ == "__main__":
    serve(Client)
