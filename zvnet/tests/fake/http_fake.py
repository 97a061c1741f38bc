#!/usr/bin/python3
"""A small device HTTP API on loopback, built on http.server, for the HTTP client tests.

Every request is logged as one JSON line (connection number, method, path, headers,
body) to the --log file, so tests can see what went over the wire and on which
connection. Routes:
  /ok            200 "hello" (kept alive)
  /close         200 "bye" with Connection: close
  /empty         200 with an empty body
  /http10        200 as HTTP/1.0 without keep-alive
  /missing       404 "nope"
  /basic         401 Basic challenge unless Authorization is Basic admin:secret
  /digest        401 Digest (MD5, qop=auth) unless the Digest answer for admin:secret is right
  /basic-close   as /basic, but the 401 closes the connection
  /login         200 with Set-Cookie and X-csrftoken
  /echo          200, body: the request's headers as JSON
  /silent        reads the request and never answers
"""
import argparse
import base64
import hashlib
import json
import re
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
CONN_COUNTER = [0]
USER, PASSWORD, REALM, NONCE = "admin", "secret", "cam", "8f3c1a"


def md5(s):
    return hashlib.md5(s.encode()).hexdigest()


def digest_ok(header, method):
    if not header.startswith("Digest "):
        return False
    f = dict((m.group(1), m.group(3) if m.group(3) is not None else m.group(4))
             for m in re.finditer(r'(\w+)=("([^"]*)"|([^,]*))', header[7:]))
    if f.get("username") != USER or f.get("realm") != REALM or f.get("nonce") != NONCE:
        return False
    ha1 = md5(f"{USER}:{REALM}:{PASSWORD}")
    ha2 = md5(f"{method}:{f.get('uri', '')}")
    want = md5(f"{ha1}:{NONCE}:{f.get('nc', '')}:{f.get('cnonce', '')}:{f.get('qop', '')}:{ha2}")
    return f.get("response") == want


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with LOCK:
            CONN_COUNTER[0] += 1
            self.conn_id = CONN_COUNTER[0]

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"conn": self.conn_id, "method": self.command, "path": self.path,
                 "version": self.request_version, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body}
        with LOCK, open(self.server.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body=b"", headers=(), close=False):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def serve(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n).decode("latin-1") if n else ""
        self.record(body)
        path = self.path.split("?")[0]
        auth = self.headers.get("Authorization", "")
        if path == "/ok":
            self.reply(200, b"hello")
        elif path == "/close":
            self.reply(200, b"bye", close=True)
        elif path == "/empty":
            self.reply(200)
        elif path == "/http10":
            self.protocol_version = "HTTP/1.0"
            self.reply(200, b"old")
            self.close_connection = True
        elif path == "/missing":
            self.reply(404, b"nope")
        elif path in ("/basic", "/basic-close"):
            good = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
            if auth == good:
                self.reply(200, b"authed")
            else:
                self.reply(401, b"who?", [("WWW-Authenticate", f'Basic realm="{REALM}"')],
                           close=path == "/basic-close")
        elif path == "/digest":
            if digest_ok(auth, self.command):
                self.reply(200, b"authed")
            else:
                self.reply(401, b"", [("WWW-Authenticate",
                                       f'Digest realm="{REALM}", nonce="{NONCE}", qop="auth", algorithm=MD5')])
        elif path == "/login":
            self.reply(200, b'{"result":"success"}',
                       [("Set-Cookie", "session=abc123; path=/"), ("X-csrftoken", "tok-42")])
        elif path == "/echo":
            self.reply(200, json.dumps([[k, v] for k, v in self.headers.items()]).encode())
        elif path == "/silent":
            time.sleep(30)
            self.close_connection = True
        else:
            self.reply(404)

    do_GET = serve
    do_POST = serve


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    srv.log_path = a.log
    open(a.log, "w").close()
    print(srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
