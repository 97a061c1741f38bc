#!/usr/bin/python3
"""Id server, DDNS host, media-port CGI and media port of a device, on a loopback address.

  --host H --port P            where to listen (127.x.y.z; port 80 and 7026 are fine as root)
  --mode http                  answers by --route 'PATH|STATUS|BODY' (repeatable; BODY may hold
                               \\r\\n escapes); unknown paths get 404 with an empty body
  --mode raw                   reads what comes, answers --reply (escapes allowed)
Every request (http: method and path; raw: the bytes as hex) is logged to --log.
"""
import argparse
import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def unescape(s):
    return s.encode().decode("unicode_escape")


def log(path, entry):
    with LOCK, open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def serve(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        if n:
            self.rfile.read(n)
        log(self.server.log_path, {"method": self.command, "path": self.path})
        status, body = self.server.routes.get(self.path, (404, ""))
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = serve
    do_POST = serve


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def raw(a):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((a.host, a.port))
    s.listen(16)
    print(s.getsockname()[1], flush=True)
    reply = unescape(a.reply).encode("latin-1")

    def handle(c):
        c.settimeout(10)
        try:
            data = c.recv(65536)
            log(a.log, {"hex": data.hex()})
            c.sendall(reply)
            time.sleep(0.5)
        except OSError:
            pass
        finally:
            c.close()

    while True:
        c, _ = s.accept()
        threading.Thread(target=handle, args=(c,), daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--mode", default="http")
    ap.add_argument("--route", action="append", default=[])
    ap.add_argument("--reply", default="")
    a = ap.parse_args()
    open(a.log, "w").close()
    if a.mode == "raw":
        return raw(a)
    srv = Server((a.host, a.port), Handler)
    srv.log_path = a.log
    srv.routes = {}
    for r in a.route:
        path, status, body = r.split("|", 2)
        srv.routes[path] = (int(status), unescape(body))
    print(srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
