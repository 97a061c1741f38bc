#!/usr/bin/python3
"""A device of the HTTP-API generation as its JSON stream port sees it (loopback only).

Frames: b"MPTg", u32 head_size, u32 body_size, u32 total_size (everything after the 16
bytes), the JSON head, the JSON body, then media data; all little-endian. Bodies are
sealed with AES-256-GCM (ciphertext, 12-byte IV, 16-byte tag) with the JSON head as
sent as the additional data, except with --v1. Media data starts with encrypt_length
sealed bytes (encrypt_length - 28 of plaintext), the rest in clear.

The device answers the first request (type 10) with "check_id" and "session_id", the
stream request (1 live, 2 playback, 3 download, 11 talk) with "result" 200 (talk: "encrypt_length"),
then sends media frames (a 40-byte "ZVFm" head and a payload) on a 200 ms time grid,
'I' on whole seconds (with --clip, the clip's access units in turn), with optional waits (type 4, continued by a type 5), an end
(type 6 or 7) and heartbeat answers.

With --http-key the same port also answers the device's key hand-out, a POST of
"/API/Web/Get_Private_Key" (plain, or TLS with --cert/--tls-key): {"id_keys":[{"id":
"kid-N","key": <--key>}]}, or status 401 for the first --key-fail requests. With
--talk-frames a talk stream also sends that many audio frames to the client. It checks the additional data of every client
message itself and logs each one as a JSON line to --log; it prints its port first.
"""
import argparse
import calendar
import json
import os
import socket
import struct
import sys
import threading
import time

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

LOCK = threading.Lock()
STATE = {"conn": 0}
CLIP = []  # (kind, access unit) of --clip
GRID_US = 200000


def log(path, entry):
    with LOCK, open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def seal(key, plain, aad):
    iv = os.urandom(12)
    out = AESGCM(key).encrypt(iv, plain, aad)  # ciphertext + tag
    return out[:-16] + iv + out[-16:]


def unseal(key, sealed, aad):
    if len(sealed) <= 28:
        raise InvalidTag()
    n = len(sealed) - 28
    return AESGCM(key).decrypt(sealed[n:n + 12], sealed[:n] + sealed[n + 12:], aad)


def frame_bytes(head_text, body, media=b""):
    return b"MPTg" + struct.pack("<III", len(head_text), len(body), len(head_text) + len(body) + len(media)) + \
        head_text + body + media


def media_frame(kind, number, time_us, payload_len, tag=b"ZVFm", length_field=None):
    head = tag + bytes([ord(kind), 2, 0x11, 0xFF]) + struct.pack(
        "<IIQQHHBBH", number, payload_len if length_field is None else length_field, time_us, time_us,
        1920, 1080, 25, 0, 0)
    assert len(head) == 40
    payload = bytes((number + i) & 0xFF for i in range(payload_len))
    return head + payload


def request_time_us(date, clock):
    """ "MM/DD/YYYY", "hh:mm:ss" (UTC) -> microseconds, or None."""
    try:
        m, d, y = (int(x) for x in date.split("/"))
        hh, mm, ss = (int(x) for x in clock.split(":"))
        return calendar.timegm((y, m, d, hh, mm, ss, 0, 0, 0)) * 1000000
    except (ValueError, AttributeError):
        return None


def serve_key(args, sock, number):
    """One HTTP exchange of the key hand-out on a connection that began with a request."""
    data = b""
    while b"\r\n\r\n" not in data:
        part = sock.recv(4096)
        if not part:
            return
        data += part
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin1").split("\r\n")
    method, path = lines[0].split(" ")[:2]
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        part = sock.recv(4096)
        if not part:
            return
        rest += part
    with LOCK:
        STATE["keys"] = STATE.get("keys", 0) + 1
        fetch = STATE["keys"]
    log(args.log, {"http": path, "method": method, "body": rest[:length].decode("latin1"), "fetch": fetch,
                   "cookie": headers.get("cookie", ""), "csrf": headers.get("x-csrftoken", ""),
                   "conn": number, "t": time.time()})
    if path != "/API/Web/Get_Private_Key":
        status, body = 404, b""
    elif fetch <= args.key_fail:
        status, body = 401, b"{}"
    else:
        status, body = 200, json.dumps({"id_keys": [{"id": "kid-%d" % fetch, "key": args.key}]}).encode()
    reason = {200: "OK", 401: "Unauthorized", 404: "Not Found"}[status]
    sock.sendall(("HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                  "Connection: close\r\n\r\n" % (status, reason, len(body))).encode() + body)


def accept_http(args, sock, number):
    """True when the connection carried a key request (answered here), not a stream."""
    first = b""
    try:
        for _ in range(100):
            first = sock.recv(4, socket.MSG_PEEK)
            if len(first) >= 4 or not first:
                break
            time.sleep(0.01)
    except OSError:
        return True
    if first[:1] == b"\x16" and args.cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.tls_key)
        try:
            tls = ctx.wrap_socket(sock, server_side=True)
            serve_key(args, tls, number)
            tls.close()
        except (OSError, ValueError):
            pass
        return True
    if first == b"POST":
        try:
            serve_key(args, sock, number)
        except OSError:
            pass
        sock.close()
        return True
    return False


class Conn:
    def __init__(self, args, sock, number):
        self.a = args
        self.s = sock
        self.n = number
        self.key = bytes.fromhex(args.key)
        self.more = threading.Event()
        self.opened = threading.Event()
        self.request = None
        self.closed = False
        self.send_lock = threading.Lock()

    # --- wire
    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            part = self.s.recv(n - len(data))
            if not part:
                return None
            data += part
        return data

    def send(self, data):
        with self.send_lock:
            if self.a.split:
                for i in range(0, len(data), self.a.split):
                    self.s.sendall(data[i:i + self.a.split])
                    time.sleep(0.002)
            else:
                self.s.sendall(data)

    def message(self, head, body, media=b"", encrypt_length=0, aad_override=None, body_raw=None):
        head_text = json.dumps(head, indent="\t", sort_keys=True).encode()
        body_text = body_raw if body_raw is not None else json.dumps(body, indent="\t", sort_keys=True).encode()
        aad = aad_override if aad_override is not None else head_text
        body_out = body_text if self.a.v1 else seal(self.key, body_text, aad)
        if encrypt_length:
            media = seal(self.key, media[:encrypt_length - 28], head_text) + media[encrypt_length - 28:]
        return frame_bytes(head_text, body_out, media)

    def media_message(self, frame, mode):
        if self.a.v1 or mode == "none":
            return self.message({"msg_type": 8}, {"encrypt_length": 0}, frame)
        n = len(frame) if mode == "full" else min(64, len(frame))
        return self.message({"msg_type": 8}, {"encrypt_length": n + 28}, frame, encrypt_length=n + 28)

    # --- reading the client
    def reader(self):
        first = True
        try:
            while True:
                if first and self.a.p2p:
                    pre = self.recv_exact(12)
                    if pre is None:
                        break
                    n = struct.unpack_from("<I", pre, 8)[0]
                    name = self.recv_exact(n)
                    log(self.a.log, {"conn": self.n, "prefix": pre[:8].decode("latin1"),
                                     "route": name[:-1].decode("latin1"), "zero": name[-1] == 0})
                first = False
                fh = self.recv_exact(16)
                if fh is None:
                    break
                hs, bs, ts = struct.unpack_from("<III", fh, 4)
                rest = self.recv_exact(ts)
                if rest is None:
                    break
                self.handle(fh, hs, bs, ts, rest)
        except OSError:
            pass
        self.closed = True
        self.more.set()
        log(self.a.log, {"conn": self.n, "closed": True})

    def handle(self, fh, hs, bs, ts, rest):
        head_text, body = rest[:hs], rest[hs:hs + bs]
        media = rest[hs + bs:]
        entry = {"conn": self.n, "tag": fh[:4].decode("latin1"), "head_size": hs, "body_size": bs,
                 "total_size": ts, "head_text": head_text.decode("latin1")}
        try:
            head = json.loads(head_text)
            plain = body if self.a.v1 else unseal(self.key, body, head_text)
            entry["body_clear"] = self.a.v1
            body_obj = json.loads(plain)
        except (InvalidTag, ValueError) as e:
            entry["error"] = "aad" if isinstance(e, InvalidTag) else "json"
            log(self.a.log, entry)
            self.s.close()
            return
        entry["head"] = head
        entry["body"] = body_obj
        el = body_obj.get("encrypt_length", 0)
        if media:
            entry["media_len"] = len(media)
            if el:
                try:
                    clear = unseal(self.key, media[:el], head_text) + media[el:]
                except InvalidTag:
                    entry["error"] = "media aad"
                    log(self.a.log, entry)
                    self.s.close()
                    return
            else:
                clear = media
            entry["media"] = clear.hex()
        log(self.a.log, entry)
        t = head.get("msg_type")
        if t == 10:
            self.answer_first(head)
        elif t in (1, 2, 3, 11):
            self.request = (t, body_obj)
            self.answer_open(t)
        elif t == 5:
            self.more.set()
        elif t == 9 and not (self.a.stall or self.a.mute):
            self.send(self.message({"msg_type": 9}, {"result": 200}))

    def answer_first(self, head):
        if self.a.mute:
            return
        if self.a.fault == "nocheckid":
            return self.send(self.message({"msg_type": 10}, {"session_id": "sess-%d" % self.n}))
        if self.a.fault == "oversize":
            return self.send(b"MPTg" + struct.pack("<III", 10, 10, 0x1000000 - 16))
        if self.a.fault == "zerohead":
            return self.send(b"MPTg" + struct.pack("<III", 0, 10, 10) + b"\0" * 10)
        if self.a.fault == "wrapsum":
            # head + body wraps to 0x10 in 32 bits
            return self.send(b"MPTg" + struct.pack("<III", 0xFFFFFFF0, 0x20, 0x100) + b"\0" * 0x100)
        if self.a.fault == "badtag":
            data = bytearray(self.message({"msg_type": 10}, {"check_id": "c", "session_id": "s"}))
            data[-1] ^= 0x55
            return self.send(bytes(data))
        if self.a.fault == "badaad":
            return self.send(self.message({"msg_type": 10}, {"check_id": "c", "session_id": "s"},
                                          aad_override=b"{}"))
        if self.a.fault == "nonjson":
            return self.send(self.message({"msg_type": 10}, None, body_raw=b"not json at all"))
        if self.a.fault == "refuse10":
            return self.send(self.message({"msg_type": 10}, {"result": 402}))
        session = head.get("session_id") or "sess-%d" % self.n
        self.send(self.message({"msg_type": 10}, {"check_id": "check-%d" % self.n, "session_id": session}))

    def answer_open(self, t):
        if self.a.fault == "refuse":
            return self.send(self.message({"msg_type": t}, {"result": self.a.refuse_result}))
        if t == 11:
            self.send(self.message({"msg_type": 11}, {"result": 200, "encrypt_length": self.a.talk_encrypt}))
        else:
            self.send(self.message({"msg_type": t}, {"result": 200}))
        self.opened.set()

    # --- sending media
    def timeline(self):
        t, body = self.request
        speed = body.get("play_speed", 0) if t == 2 else 0
        start = None
        if t in (2, 3):
            if speed < 0:
                start = request_time_us(body.get("end_date"), body.get("end_time"))
            else:
                start = request_time_us(body.get("start_date"), body.get("start_time"))
        if start is None:
            start = int(time.time()) * 1000000
        step = -GRID_US if speed < 0 else GRID_US
        k = 0
        while True:
            yield start + k * step
            k += 1

    def frame_faults(self, index):
        f = self.a.fault
        if index != 0:
            return None
        if f == "badframetag":
            return media_frame("I", 1, 0, 100, tag=b"ZVFx")
        if f == "exact40":
            return media_frame("I", 1, 0, 0)
        if f == "shortpayload":
            return media_frame("I", 1, 0, 100, length_field=5000)
        return None

    def stream(self):
        if not self.opened.wait(30) or self.closed:
            return
        if self.request[0] == 11:
            # Talk: the device listens, and speaks when asked to.
            for i in range(self.a.talk_frames):
                if self.closed:
                    return
                t_us = int(time.time() * 1000000)
                frame = media_frame("A", i + 1, t_us, 324)
                self.send(self.media_message(frame, self.a.encrypt))
                time.sleep(0.005)
            return
        if self.a.frames == 0:
            return
        grid = self.timeline()
        batch = b""
        for i in range(self.a.frames):
            if self.closed:
                return
            if self.a.close_after and self.n <= self.a.close_conns and i == self.a.close_after:
                self.s.shutdown(socket.SHUT_RDWR)
                return
            t_us = next(grid)
            number = (t_us // GRID_US) % 1000000000
            if CLIP:
                # The clip's access units on the time grid: every link sends the same recording.
                kind, payload = CLIP[(t_us // GRID_US) % len(CLIP)]
                frame = media_frame(kind, number, t_us, len(payload))[:40] + payload
            else:
                kind = "I" if t_us % 1000000 == 0 else "P"
                frame = self.frame_faults(i) or media_frame(kind, number, t_us, self.a.frame_size)
            data = self.media_message(frame, self.a.encrypt)
            if self.a.batch:
                batch += data
            else:
                self.send(data)
            if self.a.frame_ms:
                time.sleep(self.a.frame_ms / 1000.0)
            if self.a.wait_every and (i + 1) % self.a.wait_every == 0:
                if batch:
                    self.send(batch)
                    batch = b""
                self.more.clear()
                self.send(self.message({"msg_type": 4}, {"result": 200}))
                if not self.more.wait(30) or self.closed:
                    return
        if batch:
            self.send(batch)
        if self.a.end:
            self.send(self.message({"msg_type": self.a.end}, {"result": 200}))

    def run(self):
        reader = threading.Thread(target=self.reader, daemon=True)
        reader.start()
        try:
            self.stream()
        except OSError:
            pass
        reader.join()


def arg_parser():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--key", default="00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")
    p.add_argument("--v1", action="store_true")
    p.add_argument("--p2p", action="store_true", help="the first frame carries the relay prefix")
    p.add_argument("--frames", type=int, default=10)
    p.add_argument("--frame-size", type=int, default=1000)
    p.add_argument("--encrypt", choices=["full", "part", "none"], default="full")
    p.add_argument("--wait-every", type=int, default=0)
    p.add_argument("--end", type=int, choices=[0, 6, 7], default=0)
    p.add_argument("--close-after", type=int, default=0, help="close after this many frames")
    p.add_argument("--close-conns", type=int, default=1, help="... on this many first connections")
    p.add_argument("--stall", action="store_true", help="silent once the stream is open")
    p.add_argument("--mute", action="store_true", help="never answers")
    p.add_argument("--split", type=int, default=0, help="send in pieces of this many bytes")
    p.add_argument("--batch", action="store_true", help="several frames in one write")
    p.add_argument("--frame-ms", type=int, default=0)
    p.add_argument("--talk-encrypt", type=int, default=0)
    p.add_argument("--fault", default="")
    p.add_argument("--refuse-result", type=int, default=401, help="the result of --fault refuse")
    p.add_argument("--http-key", action="store_true", help="the port also hands out the device key")
    p.add_argument("--key-fail", type=int, default=0, help="the first key requests are answered 401")
    p.add_argument("--cert", default="")
    p.add_argument("--tls-key", default="")
    p.add_argument("--talk-frames", type=int, default=0)
    p.add_argument("--clip", default="", help="H.264 clip whose access units are the video (download, playback)")
    return p


def main():
    a = arg_parser().parse_args()
    if a.clip:
        import media_tasks
        CLIP.extend(media_tasks.access_units(open(a.clip, "rb").read()))
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    while True:
        sock, _ = srv.accept()
        threading.Thread(target=serve, args=(a, sock), daemon=True).start()


def serve(a, sock):
    if a.http_key and accept_http(a, sock, 0):
        return
    with LOCK:
        STATE["conn"] += 1
        n = STATE["conn"]
    Conn(a, sock, n).run()


if __name__ == "__main__":
    main()
