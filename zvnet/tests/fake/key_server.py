#!/usr/bin/python3
"""The device's key hand-out, "/API/Web/Get_Private_Key", on python3 http.server
(plain, or HTTPS with --cert/--key). The session cookie "sid=<mode>" picks the answer:
  good      200 {"id_keys":[{"id":"kid-1","key":<64 hex digits>}]}
  two       200 with two elements (the first one counts)
  401, 403  that status with a good body
  emptykey  200 whose element has an "id" and an empty "key"
  nonjson   200 "this is not json"
  empty     200 with an empty body
Every request is logged as one JSON line (path, method, headers, body) to --log.
"""
import argparse
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
KEY1 = "a1" * 32
KEY2 = "b2" * 32


def good(n=1):
    items = [{"id": "kid-1", "key": KEY1}, {"id": "kid-2", "key": KEY2}][:n]
    return json.dumps({"id_keys": items, "extra": 1}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("latin1")
        with LOCK, open(self.server.log_path, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path, "body": body,
                                "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
        mode = self.headers.get("Cookie", "").partition("sid=")[2] or "good"
        if self.path != "/API/Web/Get_Private_Key":
            return self.reply(404, b"")
        answers = {
            "good": (200, good()),
            "two": (200, good(2)),
            "401": (401, good()),
            "403": (403, good()),
            "emptykey": (200, json.dumps({"id_keys": [{"id": "kid-1", "key": ""}]}).encode()),
            "nonjson": (200, b"this is not json"),
            "empty": (200, b""),
        }
        self.reply(*answers.get(mode, (404, b"")))

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    if a.cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.log_path = a.log
    open(a.log, "w").close()
    print(srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
