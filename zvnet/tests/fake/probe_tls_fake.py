#!/usr/bin/python3
"""TLS peer for the probe tests, on loopback, that takes an optional raw P2P debug record
("ZVP2PMSG", u32 little-endian length, that many bytes) in front of the TLS handshake.

Per connection one JSON line goes to --log: the raw record's bytes and the decrypted
request up to its blank line, both as hex. Every answer is a small HTTP 200 ("ok").
"""
import argparse
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def handle(conn, context, log_path, lock):
    conn.settimeout(10)
    prefix = b""
    request = b""
    try:
        head = conn.recv(8, socket.MSG_PEEK | socket.MSG_WAITALL)
        if head == b"ZVP2PMSG":
            prefix = read_exact(conn, 12)
            (length,) = struct.unpack("<I", prefix[8:12])
            if length <= 4096:
                prefix += read_exact(conn, length)
        tls = context.wrap_socket(conn, server_side=True)
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = tls.recv(4096)
            if not chunk:
                break
            request += chunk
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        tls.close()
    except (OSError, ssl.SSLError):
        conn.close()
    finally:
        with lock, open(log_path, "a") as f:
            f.write(json.dumps({"prefix": prefix.hex(), "request": request.hex()}) + "\n")


def on_term(*_):
    raise SystemExit(0)  # runs the clean-up below


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=60.0)
    a = ap.parse_args()
    open(a.log, "w").close()
    signal.signal(signal.SIGTERM, on_term)
    work = tempfile.mkdtemp(prefix="probe-tls-")
    try:
        cert, key = os.path.join(work, "c.pem"), os.path.join(work, "k.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=device"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        s.settimeout(0.5)
        print(s.getsockname()[1], flush=True)
        lock = threading.Lock()
        end = time.monotonic() + a.lifetime
        while time.monotonic() < end:
            try:
                c, _ = s.accept()
            except socket.timeout:
                continue
            threading.Thread(target=handle, args=(c, context, a.log, lock), daemon=True).start()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
