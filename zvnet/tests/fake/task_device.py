"""A ZV device as a task's own media link sees it: it accepts links on the given
loopback address, never answers, and reports on stdout each link it accepts, each
media message it receives (the 16-byte header fields and the payload in hex) and
each link the peer closes."""

import os
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvproto  # noqa: E402

out_lock = threading.Lock()


def say(text):
    with out_lock:
        sys.stdout.write(text + '\n')
        sys.stdout.flush()


def recv_exact(conn, n):
    data = b''
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def serve(conn, number):
    say('CONN %d' % number)
    try:
        while True:
            head = recv_exact(conn, 16)
            if head is None:
                break
            h = zvproto.unpack_head(head)
            if h['size'] > zvproto.MAX_SIZE:
                break
            payload = recv_exact(conn, h['size']) if h['size'] else b''
            if payload is None:
                break
            say('MSG %d flags=%d ack=%d main=%d sub=%d size=%d seq=%d payload=%s' % (
                number, h['flags'], h['ack'], h['main'], h['sub'], h['size'], h['seq'], payload.hex()))
    except OSError:
        pass
    finally:
        conn.close()
    say('CLOSED %d' % number)


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else '127.0.0.1'
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((host, 0))
    srv.listen(16)
    say('PORT %d' % srv.getsockname()[1])
    number = 0
    while True:
        conn, _ = srv.accept()
        number += 1
        threading.Thread(target=serve, args=(conn, number), daemon=True).start()


if __name__ == '__main__':
    main()
