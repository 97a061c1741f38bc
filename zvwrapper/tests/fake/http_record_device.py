#!/usr/bin/python3
"""A device of the HTTP-API generation on one loopback port, as a whole client meets it:
the HTTP JSON API of recsearch_http_device.py (login, device and channel information,
event checks, the month and day searches), the device key hand-out (POST
"/API/Web/Get_Private_Key") and, on connections that begin with b"MPTg", the JSON stream
port of stream_device.py (downloads, playback). Prints "PORT <n>".

  http_record_device.py --log FILE [stream_device.py options, e.g. --clip C --frames N --end 7]
"""
import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'zvnet', 'tests', 'fake'))
import recsearch_http_device as rs  # noqa: E402
import stream_device as sd  # noqa: E402


class Handler(rs.Handler):
    def do_POST(self):
        if self.path == "/API/Web/Get_Private_Key":
            n = int(self.headers.get("Content-Length") or 0)
            if n:
                self.rfile.read(n)
            self.reply(200, json.dumps({"id_keys": [{"id": "kid-1", "key": self.server.stream.key}]}).encode())
            return
        super().do_POST()


class Site:
    """What the HTTP handler reads of its server."""

    def __init__(self, opts, stream):
        self.opts = opts
        self.stream = stream


def first_bytes(sock):
    for _ in range(200):
        first = sock.recv(4, socket.MSG_PEEK)
        if len(first) >= 4 or not first:
            return first
        time.sleep(0.01)
    return b""


def serve(site, sock, addr, number):
    try:
        if first_bytes(sock) == b"MPTg":
            sd.Conn(site.stream, sock, number).run()
        else:
            Handler(sock, addr, site)
    except OSError:
        pass
    finally:
        sock.close()


def main():
    stream = sd.arg_parser().parse_args(sys.argv[1:])
    if stream.clip:
        import media_tasks
        sd.CLIP.extend(media_tasks.access_units(open(stream.clip, "rb").read()))
    opts = argparse.Namespace(log=stream.log, host="127.0.0.1", channels=4, stall=10, range_status=200,
                              range_body="", first_login=False, dev_class=7, alarms=False)
    site = Site(opts, stream)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    number = 0
    while True:
        sock, addr = srv.accept()
        number += 1
        threading.Thread(target=serve, args=(site, sock, addr, number), daemon=True).start()


if __name__ == "__main__":
    main()
