"""Streams Optrinet frames for the engine benchmark. Listens on 127.0.0.1 and prints
"PORT <n>"; each connection sends a little-endian u32 count and then receives that
many 65,536-byte frames (20-byte header, message 1412, 65,516 body bytes)."""

import socket
import struct
import sys
import threading

FRAME = 65536
BODY = FRAME - 20


def frame(seq):
    head = struct.pack('<BBBBIIBBHI', 0xFF, 0, 0, 0, 0, seq, 0, 0, 1412, BODY)
    return head + bytes([seq % 251]) * BODY


BLOCK = b''.join(frame(n) for n in range(16))


def serve(conn):
    with conn:
        want = b''
        while len(want) < 4:
            chunk = conn.recv(4 - len(want))
            if not chunk:
                return
            want += chunk
        count = struct.unpack('<I', want)[0]
        try:
            for _ in range(count // 16):
                conn.sendall(BLOCK)
            for n in range(count % 16):
                conn.sendall(frame(n))
            conn.recv(1)  # until the client closes
        except OSError:
            pass


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(8)
    print('PORT %d' % s.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), s.close(), sys.exit(0)), daemon=True).start()
    while True:
        try:
            conn, _ = s.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == '__main__':
    main()
