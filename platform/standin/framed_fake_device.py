"""What the fake recorders behind the stand-in libraries share.

The framed protocol (16-byte head: u32 magic, u16 type, u16 0, u32 sequence,
u32 length, little-endian, then the body), the JSON request log, the access units
of an Annex-B H.264 clip, fixed text fields and the loopback server that prints
"PORT <n>" once it listens.
"""
import json
import socket
import struct
import sys
import threading


class JsonLog:
    """One JSON line per entry, appended to path (nothing without a path)."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def __call__(self, entry):
        if not self.path:
            return
        with self.lock, open(self.path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def cstr(text, size):
    raw = text.encode()[: size - 1]
    return raw + bytes(size - len(raw))


def access_units(clip, key_type, other_type):
    """(frame type, access unit) of a clip with access unit delimiters; one
    synthetic key frame without a clip."""
    if not clip:
        return [(key_type, b"\x00\x00\x00\x01\x09\x10" + b"\x00\x00\x00\x01\x65" + bytes(64))]
    data = open(clip, "rb").read()
    aud = b"\x00\x00\x00\x01\x09"
    starts = []
    i = data.find(aud)
    while i >= 0:
        starts.append(i)
        i = data.find(aud, i + 1)
    out = []
    for n, s in enumerate(starts):
        e = starts[n + 1] if n + 1 < len(starts) else len(data)
        au = data[s:e]
        key = b"\x00\x00\x00\x01\x65" in au or b"\x00\x00\x01\x65" in au
        out.append((key_type if key else other_type, au))
    return out


class FramedClient:
    """One client connection; subclasses answer requests in handle(type, seq, body)."""

    def __init__(self, sock, magic):
        self.sock = sock
        self.magic = magic
        self.send_lock = threading.Lock()
        self.streams = {}  # id -> threading.Event (stop)
        self.alive = True

    @staticmethod
    def i32(v):
        return struct.pack("<i", v)

    def send(self, type_, seq, body):
        with self.send_lock:
            try:
                self.sock.sendall(struct.pack("<IHHII", self.magic, type_, 0, seq, len(body)) + body)
            except OSError:
                self.alive = False

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                return None
            out += chunk
        return out

    def run(self):
        try:
            while self.alive:
                head = self.recv_exact(16)
                if head is None:
                    break
                magic, type_, _, seq, length = struct.unpack("<IHHII", head)
                if magic != self.magic:
                    break
                body = self.recv_exact(length) if length else b""
                if body is None:
                    break
                self.handle(type_, seq, body)
        except OSError:
            pass
        finally:
            self.alive = False
            for ev in list(self.streams.values()):
                ev.set()
            try:
                self.sock.close()
            except OSError:
                pass

    def handle(self, type_, seq, body):
        raise NotImplementedError


def serve(make_client):
    """Accepts loopback clients for ever, each on its own thread."""
    try:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        print("PORT %d" % server.getsockname()[1], flush=True)
        while True:
            sock, _ = server.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=make_client(sock).run, daemon=True).start()
    except KeyboardInterrupt:
        sys.exit(0)
