#!/usr/bin/env python3
"""A fake zlvuzevi recorder on loopback, behind the stand-in library.

Speaks the stand-in's framed protocol (16-byte head: "ZLNT", u16 type, u16 0,
u32 sequence, u32 length). Every record it answers with is laid out here with
struct at the byte offsets the backend reads: the 7924-byte device information,
the 450564-byte digital-channel record, the 64-byte alarm message, the 48-byte
video and audio frame parameters, the 3076-byte device state (disks), the 196-byte
record-search entries, the network, DNS, record and alarm configurations, the user,
channel-name and digital-channel state records and the camera search results. It
keeps what the client writes, streams playback, sends downloads in chunks and
pushes upgrade progress.

Prints "PORT <n>" once it listens. Every request is appended to --log as one JSON
line {"type": t, "body": "<hex>"} (logins without the password).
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

MAGIC = 0x544E4C5A
LOGIN, LOGOUT, LISTEN, STOPLISTEN, DIGITAL, REALPLAY, STOPREAL = range(1, 8)
(QUERYSTATE, RECORDS, PLAYBACK, PLAYCTRL, STOPPLAY, DOWNMODE, DOWNLOAD, STOPDOWN, UPGRADE, UPSEND,
 UPCLOSE, PTZ, REBOOT, CONTROL, GETCONFIG, SETCONFIG, USERINFO, USEROP, GETNAMES, SETNAMES, DIGITALSTATE,
 SETDIGITAL, SEARCHIPC) = range(8, 31)
MESSAGE, FRAME, DOWNDATA, UPPROGRESS, SEARCHRESULT = 100, 101, 102, 103, 104

INFO_SIZE = 7924
DIGITAL_SIZE = 450564
MESSAGE_SIZE = 64
PARAM_SIZE = 48
STATE_SIZE = 3076
ENTRY_SIZE = 196
NETCFG_SIZE, DNS_SIZE, RECORD_CFG_SIZE, ALARM_CFG_SIZE = 1928, 288, 1184, 309868
USER_INFO_SIZE, USER_ENTRY_SIZE, USERS_AT = 497792, 2112, 75132
NAMES_SIZE = 8328
DIGITAL_STATE_SIZE = 40964
DIGITAL_ENTRY_SIZE = 440
MOTION_AT, MOTION_SIZE = 108548, 2724
SEARCH_RESULT_SIZE = 264


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--log")
    p.add_argument("--clip", help="Annex-B H.264 with access unit delimiters")
    p.add_argument("--account", default="admin:secret", help="user:password the login takes")
    p.add_argument("--login-error", type=int, default=0, help="answer every login with this error")
    p.add_argument("--login-silent", action="store_true", help="never answer a login")
    p.add_argument("--device-type", default="ZL_NVR")
    p.add_argument("--version", default="V2.0.1")
    p.add_argument("--channels", type=int, default=8)
    p.add_argument("--analog", type=int, default=4)
    p.add_argument("--ip", type=int, default=4, help="IP channels at offset 140 of the device information")
    p.add_argument("--digital", type=int, default=4, help="count of the digital-channel record")
    p.add_argument("--digital-error", type=int, default=0)
    p.add_argument("--listen-error", type=int, default=0)
    p.add_argument("--messages", default="", help="state:channel,... sent once listening starts")
    p.add_argument("--disconnect-ms", type=int, default=-1,
                   help="close the connection this long after listening started")
    p.add_argument("--live-error", type=int, default=0)
    p.add_argument("--encode", type=int, default=9, help="encode type of the video frames")
    p.add_argument("--rate", type=int, default=25, help="frame rate byte of the video frames")
    p.add_argument("--audio", action="store_true", help="an audio frame after every key frame")
    p.add_argument("--audio-rate", type=int, default=0, help="sample-rate index of the audio frames")
    p.add_argument("--disks", default="", help="exists:size:state:disk:partition,... of device state kind 4")
    p.add_argument("--state-error", type=int, default=0)
    p.add_argument("--records", default="", help="HH:MM-HH:MM:kind,... answered to a record search")
    p.add_argument("--record-count", type=int, default=-1, help="report this many entries (repeating)")
    p.add_argument("--search-error", type=int, default=0)
    p.add_argument("--playback-error", type=int, default=0)
    p.add_argument("--control-play-error", type=int, default=0, help="refuse pause, resume, fast and slow")
    p.add_argument("--download-file", help="the bytes a download sends")
    p.add_argument("--download-error", type=int, default=0)
    p.add_argument("--download-stall", action="store_true", help="send half the file, then nothing")
    p.add_argument("--upgrade-error", type=int, default=0, help="refuse the upgrade start")
    p.add_argument("--send-error", type=int, default=0, help="refuse the firmware")
    p.add_argument("--progress", default="", help="total:sent,... pushed after the firmware came")
    p.add_argument("--ptz-error", type=int, default=0)
    p.add_argument("--reboot-error", type=int, default=0)
    p.add_argument("--control-error", type=int, default=0, help="refuse format and factory reset")
    p.add_argument("--net", default="192.168.1.10,255.255.255.0,192.168.1.1,1,00:11:22:33:44:55;"
                   "10.0.0.2,255.0.0.0,10.0.0.1,0,66:77:88:99:AA:BB",
                   help="ip,mask,gateway,flags,mac of entries 0 and 1 of the network record")
    p.add_argument("--dns", default="8.8.8.8,1.1.1.1")
    p.add_argument("--users", default="admin:secret", help="name:password,... of the user record")
    p.add_argument("--names", default="", help="channel names, comma separated")
    p.add_argument("--sections", default="",
                   help="channel:day:section:mask:sh:sm:eh:em,... of the record configurations")
    p.add_argument("--motion", default="", help="channel:enable:level:rows:cols:action1:action2,...")
    p.add_argument("--cells", default="", help="channel:row:column,... region cells set to 1")
    p.add_argument("--digital-entries", default="",
                   help="type:ip:port:user:password:channel:enabled,... of the digital-channel record")
    p.add_argument("--digital-states", default="", help="state,... of the digital channels")
    p.add_argument("--search", default="", help="state:ip:port:name,... pushed on an IP-camera search")
    p.add_argument("--search-late-ms", type=int, default=-1, help="one more result this late")
    return p.parse_args()


ARGS = parse_args()
log = JsonLog(ARGS.log)


FRAMES = access_units(ARGS.clip, 0, 1)  # device frame types: 0 key, 1 P


def info_record():
    r = bytearray(INFO_SIZE)
    r[4:4 + 128] = cstr(ARGS.device_type, 128)
    struct.pack_into("<III", r, 132, ARGS.channels, ARGS.analog, ARGS.ip)
    v = cstr(ARGS.version, 64)
    r[432:432 + len(v)] = v
    return bytes(r)


def digital_record():
    r = bytearray(DIGITAL_SIZE)
    entries = [e for e in ARGS.digital_entries.split(",") if e]
    struct.pack_into("<i", r, 0, len(entries) if entries else ARGS.digital)
    for i, e in enumerate(entries):
        kind, ip, port, user, password, channel, enabled = e.split(":")
        at = 4 + DIGITAL_ENTRY_SIZE * i
        struct.pack_into("<i", r, at, int(kind))
        r[at + 4:at + 260] = cstr(ip, 256)
        struct.pack_into("<I", r, at + 260, int(port))
        r[at + 264:at + 328] = cstr(user, 64)
        r[at + 328:at + 392] = cstr(password, 64)
        struct.pack_into("<II", r, at + 392, int(channel), int(enabled))
    return r


def net_record():
    r = bytearray(NETCFG_SIZE)
    for i, e in enumerate(ARGS.net.split(";")[:2]):
        ip, mask, gw, flags, mac = e.split(",")
        at = 32 + 92 * i
        r[at:at + 16] = cstr(ip, 16)
        r[at + 16:at + 32] = cstr(mask, 16)
        r[at + 32:at + 48] = cstr(gw, 16)
        r[at + 50] = int(flags)
        r[at + 52:at + 92] = cstr(mac, 40)
    return r


def dns_record():
    r = bytearray(DNS_SIZE)
    first, second = ARGS.dns.split(",")
    r[0:16] = cstr(first, 16)
    r[16:32] = cstr(second, 16)
    return r


def user_record():
    r = bytearray(USER_INFO_SIZE)
    for i, u in enumerate([x for x in ARGS.users.split(",") if x]):
        name, _, password = u.partition(":")
        at = USERS_AT + USER_ENTRY_SIZE * i
        struct.pack_into("<i", r, at, i + 1)
        r[at + 8:at + 24] = cstr(name, 16)
        r[at + 24:at + 40] = password.encode()[:16].ljust(16, b"\0")
    return r


def names_record():
    r = bytearray(NAMES_SIZE)
    for i, name in enumerate([x for x in ARGS.names.split(",") if x]):
        r[136 + 64 * i:136 + 64 * (i + 1)] = cstr(name, 64)
    return r


def record_cfg(channel):
    r = bytearray(RECORD_CFG_SIZE)
    for item in [x for x in ARGS.sections.split(",") if x]:
        ch, d, sec, mask, sh, sm, eh, em = (int(v) for v in item.split(":"))
        if ch == channel:
            struct.pack_into("<7i", r, 4 + 168 * d + 28 * sec, mask, sh, sm, 0, eh, em, 0)
    return r


def alarm_cfg():
    r = bytearray(ALARM_CFG_SIZE)
    for item in [x for x in ARGS.motion.split(",") if x]:
        ch, enable, level, rows, cols, a1, a2 = (int(v) for v in item.split(":"))
        at = MOTION_AT + MOTION_SIZE * ch
        r[at] = enable
        struct.pack_into("<HHH", r, at + 2, level, rows, cols)
        struct.pack_into("<ii", r, at + 2208, a1, a2)
    for item in [x for x in ARGS.cells.split(",") if x]:
        ch, row, col = (int(v) for v in item.split(":"))
        r[MOTION_AT + MOTION_SIZE * ch + 8 + 32 * row + col] = 1
    return r


def digital_state():
    r = bytearray(DIGITAL_STATE_SIZE)
    states = [int(x) for x in ARGS.digital_states.split(",") if x]
    struct.pack_into("<i", r, 0, len(states))
    for i, st in enumerate(states):
        struct.pack_into("<i", r, 8 + 40 * i, st)
    return r


def search_result(item):
    state, ip, port, name = item.split(":")
    r = bytearray(SEARCH_RESULT_SIZE)
    struct.pack_into("<i", r, 0, int(state))
    r[4:132] = cstr(ip, 128)
    struct.pack_into("<i", r, 132, int(port))
    r[136:264] = cstr(name, 128)
    return bytes(r)


STORE_LOCK = threading.Lock()
STORE = {}  # the device's records, as the client last wrote them


def stored(key, make):
    with STORE_LOCK:
        if key not in STORE:
            STORE[key] = make()
        return bytes(STORE[key])


def store(key, data):
    with STORE_LOCK:
        STORE[key] = bytearray(data)


def config_record(command, channel):
    makers = {2: net_record, 28: dns_record, 7: alarm_cfg}
    if command == 5:
        return stored(("config", 5, channel), lambda: record_cfg(channel))
    if command in makers:
        return stored(("config", command, channel), makers[command])
    return None


def video_param(frame_type, number):
    p = bytearray(PARAM_SIZE)
    tm = time.gmtime()
    struct.pack_into("<BBB", p, 0, ARGS.encode, frame_type, ARGS.rate)
    struct.pack_into("<ii", p, 4, 1920, 1080)
    struct.pack_into("<6i", p, 12, tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)
    struct.pack_into("<I", p, 40, number)
    return bytes(p)


def audio_param(number):
    p = bytearray(PARAM_SIZE)
    tm = time.gmtime()
    struct.pack_into("<BBBB", p, 0, 0, 16, ARGS.audio_rate, 1)
    struct.pack_into("<6i", p, 8, tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)
    struct.pack_into("<I", p, 36, number)
    return bytes(p)


def state_record():
    r = bytearray(STATE_SIZE)
    disks = [d for d in ARGS.disks.split(",") if d]
    struct.pack_into("<I", r, 0, len(disks))
    for i, d in enumerate(disks[:256]):
        exists, size, state, disk, part = (int(v) for v in d.split(":"))
        struct.pack_into("<IIBBB", r, 4 + 12 * i, exists, size, state, disk, part)
    return bytes(r)


def record_entries(room):
    spans = []
    for item in [x for x in ARGS.records.split(",") if x]:
        begin, end, kind = item[:5], item[6:11], int(item[12:])
        spans.append((int(begin[:2]), int(begin[3:]), int(end[:2]), int(end[3:]), kind))
    count = ARGS.record_count if ARGS.record_count >= 0 else len(spans)
    out = bytearray()
    for n in range(min(count, room // ENTRY_SIZE)):
        sh, sm, eh, em, kind = spans[n % len(spans)] if spans else (0, 0, 0, 1, 0)
        e = bytearray(ENTRY_SIZE)
        struct.pack_into("<ii", e, 148, sh, sm)
        struct.pack_into("<ii", e, 168, eh, em)
        e[192] = kind
        out += e
    return count, bytes(out)


class Client(FramedClient):
    def __init__(self, sock):
        super().__init__(sock, MAGIC)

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
                error = 101
            elif not error and password != want_password:
                error = 100
            self.send(t, seq, self.i32(error) + (b"" if error else info_record()))
            return
        if t == UPSEND:
            log({"type": t, "id": struct.unpack_from("<i", body, 0)[0], "bytes": len(body) - 4})
        elif t == USEROP:
            kind = struct.unpack_from("<i", body, 0)[0]
            new, old = body[4:4 + USER_ENTRY_SIZE], body[4 + USER_ENTRY_SIZE:]
            log({"type": t, "kind": kind, "size": len(new), "name": new[8:24].rstrip(b"\0").decode(),
                 "old": old[24:40].hex(), "new": new[24:40].hex(), "same": new[:24] + new[40:] == old[:24] + old[40:]})
        else:
            log({"type": t, "body": body.hex()})
        if t == LOGOUT or t == STOPLISTEN:
            self.send(t, seq, self.i32(1))
        elif t == LISTEN:
            self.send(t, seq, self.i32(ARGS.listen_error or 1))
            if not ARGS.listen_error:
                threading.Thread(target=self.raise_messages, daemon=True).start()
        elif t == DIGITAL:
            if ARGS.digital_error:
                self.send(t, seq, self.i32(ARGS.digital_error))
            else:
                self.send(t, seq, self.i32(1) + stored("digital", digital_record))
        elif t == REALPLAY:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.live_error:
                self.send(t, seq, self.i32(ARGS.live_error))
                return
            ev = threading.Event()
            self.streams[stream] = ev
            self.send(t, seq, self.i32(1))
            threading.Thread(target=self.stream, args=(stream, ev), daemon=True).start()
        elif t == STOPREAL:
            stream = struct.unpack_from("<i", body, 0)[0]
            ev = self.streams.pop(stream, None)
            if ev:
                ev.set()
            self.send(t, seq, self.i32(1))
        elif t == QUERYSTATE:
            kind, _size = struct.unpack_from("<iI", body, 0)
            if ARGS.state_error:
                self.send(t, seq, self.i32(ARGS.state_error))
            else:
                self.send(t, seq, self.i32(1) + (state_record() if kind == 4 else bytes(STATE_SIZE)))
        elif t == RECORDS:
            room = struct.unpack_from("<I", body, 592)[0]
            if ARGS.search_error:
                self.send(t, seq, self.i32(ARGS.search_error))
                return
            count, entries = record_entries(room)
            self.send(t, seq, self.i32(1) + self.i32(count) + entries)
        elif t == PLAYBACK:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.playback_error:
                self.send(t, seq, self.i32(ARGS.playback_error))
                return
            ev = threading.Event()
            self.streams[stream] = ev
            self.send(t, seq, self.i32(1))
            threading.Thread(target=self.stream, args=(stream, ev), daemon=True).start()
        elif t == PLAYCTRL:
            self.send(t, seq, self.i32(ARGS.control_play_error or 1))
        elif t == DOWNLOAD:
            stream = struct.unpack_from("<i", body, 0)[0]
            if ARGS.download_error:
                self.send(t, seq, self.i32(ARGS.download_error))
                return
            ev = threading.Event()
            self.streams[stream] = ev
            self.send(t, seq, self.i32(1))
            threading.Thread(target=self.download, args=(stream, ev), daemon=True).start()
        elif t in (STOPPLAY, STOPDOWN, UPCLOSE):
            ev = self.streams.pop(struct.unpack_from("<i", body, 0)[0], None)
            if ev:
                ev.set()
            self.send(t, seq, self.i32(1))
        elif t == DOWNMODE:
            self.send(t, seq, self.i32(1))
        elif t == UPGRADE:
            self.send(t, seq, self.i32(ARGS.upgrade_error or 1))
        elif t == UPSEND:
            self.send(t, seq, self.i32(ARGS.send_error or 1))
            if not ARGS.send_error:
                threading.Thread(target=self.progress, args=(struct.unpack_from("<i", body, 0)[0],),
                                 daemon=True).start()
        elif t == PTZ:
            self.send(t, seq, self.i32(ARGS.ptz_error or 1))
        elif t == REBOOT:
            self.send(t, seq, self.i32(ARGS.reboot_error or 1))
        elif t == CONTROL:
            self.send(t, seq, self.i32(ARGS.control_error or 1))
        elif t == GETCONFIG:
            command, channel, _size = struct.unpack_from("<iiI", body, 0)
            record = config_record(command, channel)
            self.send(t, seq, self.i32(1) + record if record is not None else self.i32(6))
        elif t == SETCONFIG:
            command, channel = struct.unpack_from("<ii", body, 0)
            store(("config", command, channel), body[8:])
            self.send(t, seq, self.i32(1))
        elif t == USERINFO:
            self.send(t, seq, self.i32(1) + stored("users", user_record))
        elif t == USEROP:
            self.send(t, seq, self.i32(1))
        elif t == GETNAMES:
            self.send(t, seq, self.i32(1) + stored("names", names_record))
        elif t == SETNAMES:
            store("names", body)
            self.send(t, seq, self.i32(1))
        elif t == DIGITALSTATE:
            self.send(t, seq, self.i32(1) + digital_state())
        elif t == SETDIGITAL:
            store("digital", body)
            self.send(t, seq, self.i32(1))
        elif t == SEARCHIPC:
            self.send(t, seq, self.i32(1))
            if struct.unpack_from("<i", body, 4)[0] == 3:
                threading.Thread(target=self.search_results, daemon=True).start()
        else:
            self.send(t, seq, self.i32(6))

    def search_results(self):
        time.sleep(0.05)
        for item in [x for x in ARGS.search.split(",") if x]:
            self.send(SEARCHRESULT, 0, search_result(item))
        if ARGS.search_late_ms >= 0:
            time.sleep(ARGS.search_late_ms / 1000.0)
            self.send(SEARCHRESULT, 0, search_result("0:10.9.9.9:80:late"))

    def download(self, stream, ev):
        ev.wait(0.05)  # the client keeps its download handle after the call returned
        data = open(ARGS.download_file, "rb").read() if ARGS.download_file else bytes(1000)
        total = len(data)
        end = total // 2 if ARGS.download_stall else total
        at = 0
        while at < end and not ev.is_set() and self.alive:
            chunk = data[at:min(at + 8192, end)]
            self.send(DOWNDATA, 0, struct.pack("<iI", stream, total) + chunk)
            at += len(chunk)
            ev.wait(0.002)

    def progress(self, uid):
        time.sleep(0.05)
        for item in [x for x in ARGS.progress.split(",") if x]:
            total, _, sent = item.partition(":")
            self.send(UPPROGRESS, 0, struct.pack("<iii", uid, int(total), int(sent)))
            time.sleep(0.01)

    def raise_messages(self):
        time.sleep(0.3)  # the client files its session after the login returned
        for item in [m for m in ARGS.messages.split(",") if m]:
            state, _, channel = item.partition(":")
            record = bytearray(MESSAGE_SIZE)
            struct.pack_into("<i", record, 0, int(channel))
            struct.pack_into("<i", record, 12, int(state))
            self.send(MESSAGE, 0, bytes(record))
            time.sleep(0.02)
        if ARGS.disconnect_ms >= 0:
            time.sleep(ARGS.disconnect_ms / 1000.0)
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stream(self, stream, ev):
        ev.wait(0.1)  # the client sets its data callback after the play started
        n = 0
        while not ev.is_set() and self.alive:
            frame_type, data = FRAMES[n % len(FRAMES)]
            self.send(FRAME, 0, struct.pack("<iI", stream, 1) + video_param(frame_type, n) + data)
            if ARGS.audio and frame_type == 0:
                self.send(FRAME, 0, struct.pack("<iI", stream, 4) + audio_param(n) + bytes(160))
            n += 1
            ev.wait(0.04)


if __name__ == "__main__":
    serve(Client)
