#!/usr/bin/python3
"""Raw TCP peer for the probe and debug-record tests, on loopback.

Each connection's first bytes are logged as hex (one JSON line per connection) to --log.
Modes:
  idserver   reads up to the blank line, answers in three segments; bytes follow the blank line
  media      reads what comes, answers 10 bytes
  http       reads up to the blank line (after any raw prefix), answers a small HTTP 200
  silent     accepts and never answers
"""
import argparse
import json
import select
import socket
import threading
import time


def handle(conn, mode, log_path, lock):
    conn.settimeout(20)
    data = b""
    try:
        if mode == "silent":
            time.sleep(30)
            return
        if mode == "media":
            data = conn.recv(4096)
            # the request may follow the debug record in a second segment
            if select.select([conn], [], [], 0.3)[0]:
                data += conn.recv(4096)
            conn.sendall(b"0123456789")
        else:
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            if mode == "idserver":
                for part in (b"HTTP/1.1 200 OK\r\n", b"X-Id: 7\r\n", b"\r\nTAIL"):
                    conn.sendall(part)
                    time.sleep(0.1)
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        time.sleep(0.3)
    except OSError:
        pass
    finally:
        with lock, open(log_path, "a") as f:
            f.write(json.dumps({"hex": data.hex()}) + "\n")
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--mode", default="idserver")
    a = ap.parse_args()
    open(a.log, "w").close()
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print(s.getsockname()[1], flush=True)
    lock = threading.Lock()
    while True:
        c, _ = s.accept()
        threading.Thread(target=handle, args=(c, a.mode, a.log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
