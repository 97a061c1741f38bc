#!/usr/bin/python3
"""A ZV device's HTTP JSON API on loopback (http.server), for the HTTP API login tests.

Every request is logged as one JSON line (connection number, path, headers, body) to
--log. Behaviour switches:
  --challenge digest|basic|none   the first login without Authorization gets a 401
  --close                         every reply carries Connection: close
  --heartbeat-404                 "/API/Login/Heartbeat" answers 404
  --general-404                   "/API/SystemConfig/General/Get" answers 404 too
  --no-token                      the login reply lacks X-csrftoken
  --drop-event N                  the Nth event check is answered by closing the connection
  --no-event-keys N               the Nth event check reply lacks "lap_number"
  --hold-events-after N           event checks after the Nth are held, unanswered, until the
                                  client's logout is queued behind them (at most 20 s)
  --cert FILE --key FILE          speak HTTPS with this certificate
"""
import argparse
import base64
import hashlib
import json
import re
import select
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {"conn": 0, "events": 0}
USER, PASSWORD, REALM, NONCE = "admin", "pw123", "device", "b7e2"
COOKIE = "id=1; path=/"
TOKEN = "csrf-77"


def md5(s):
    return hashlib.md5(s.encode()).hexdigest()


def auth_ok(header, kind):
    if kind == "basic":
        return header == "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
    if not header.startswith("Digest "):
        return False
    f = dict((m.group(1), m.group(3) if m.group(3) is not None else m.group(4))
             for m in re.finditer(r'(\w+)=("([^"]*)"|([^,]*))', header[7:]))
    ha1 = md5(f"{f.get('username')}:{REALM}:{PASSWORD}")
    ha2 = md5(f"POST:{f.get('uri', '')}")
    want = md5(f"{ha1}:{NONCE}:{f.get('nc')}:{f.get('cnonce')}:{f.get('qop')}:{ha2}")
    return f.get("username") == USER and f.get("uri") == "/API/Web/Login" and f.get("response") == want


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with LOCK:
            STATE["conn"] += 1
            self.conn_id = STATE["conn"]

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        opts = self.server.opts
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        if opts.close:
            self.send_header("Connection", "close")
            self.close_connection = True
        try:
            self.end_headers()
            self.wfile.write(body)
        except OSError:  # the client went away without reading
            self.close_connection = True

    def peek_logout(self):
        # A client that stops while an event check is answered writes its logout and
        # closes without reading: look at what is already queued before answering.
        try:
            if select.select([self.connection], [], [], 0)[0]:
                queued = self.connection.recv(4096, socket.MSG_PEEK)
                if b"/API/Web/Logout" in queued:
                    head = queued.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
                    method, path = (head[0].split(" ") + ["", ""])[:2]
                    headers = dict(line.split(": ", 1) for line in head[1:] if ": " in line)
                    with LOCK, open(self.server.log_path, "a") as f:
                        f.write(json.dumps({"conn": self.conn_id, "path": path, "queued": True,
                                            "headers": headers, "body": "", "method": method,
                                            "t": time.time()}) + "\n")
        except OSError:
            pass

    def hold_for_logout(self, limit):
        # Unanswered, the client has nothing unread when it closes, so its logout stays
        # in our buffer instead of being thrown away with a reset.
        end = time.time() + limit
        while time.time() < end:
            try:
                if not select.select([self.connection], [], [], 0.01)[0]:
                    continue
                queued = self.connection.recv(4096, socket.MSG_PEEK)
            except OSError:
                return
            if b"/API/Web/Logout" in queued or not queued:
                break
        self.peek_logout()

    def do_POST(self):
        opts = self.server.opts
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n).decode("latin-1") if n else ""
        entry = {"conn": self.conn_id, "method": self.command, "path": self.path,
                 "headers": dict(self.headers.items()), "body": body, "t": time.time()}
        with LOCK, open(self.server.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")
        path = self.path
        session = self.headers.get("Cookie") == COOKIE and self.headers.get("X-csrftoken") == TOKEN
        if path == "/API/Login/Range":
            self.reply(200, json.dumps({"result": "success", "data": {"http_api_version": "1.0"}}).encode())
        elif path == "/API/Web/Login":
            auth = self.headers.get("Authorization", "")
            if opts.challenge != "none" and not auth_ok(auth, opts.challenge):
                if opts.challenge == "basic":
                    ch = f'Basic realm="{REALM}"'
                else:
                    ch = f'Digest realm="{REALM}", nonce="{NONCE}", qop="auth"'
                self.reply(401, b"", [("WWW-Authenticate", ch)])
                return
            headers = [("Set-Cookie", COOKIE)]
            if not opts.no_token:
                headers.append(("X-csrftoken", TOKEN))
            self.reply(200, b'{"result":"success"}', headers)
        elif not session:
            self.reply(401, b'{"result":"no session"}')
        elif path == "/API/Login/DeviceInfo/Get":
            self.reply(200, b'{"result":"success","data":{"device_type":"NVR","channel_num":4}}')
        elif path == "/API/Login/ChannelInfo/Get":
            self.reply(200, b'{"result":"success","data":{"channel_info":{}}}')
        elif path in ("/API/Event/Check", "/API/switch/Event/Check"):
            with LOCK:
                STATE["events"] += 1
                k = STATE["events"]
            if opts.hold_events_after and k > opts.hold_events_after:
                self.hold_for_logout(20.0)
                self.close_connection = True
                return
            time.sleep(0.05)
            self.peek_logout()
            if opts.drop_event and k == opts.drop_event:
                self.close_connection = True
                self.connection.shutdown(2)
                return
            if opts.no_event_keys and k == opts.no_event_keys:
                payload = {"result": "success", "data": {"reader_id": "r1", "sequence": k}}
            else:
                payload = {"result": "success", "data": {"alarm": [], "reader_id": "r1", "sequence": k,
                                                         "lap_number": 3}}
            self.reply(200, json.dumps(payload, separators=(",", ":")).encode())
        elif path == "/API/Login/Heartbeat":
            if opts.heartbeat_404:
                self.reply(404, b"")
            else:
                self.reply(200, b'{"result":"success"}')
        elif path == "/API/SystemConfig/General/Get":
            if opts.general_404:
                self.reply(404, b"")
            else:
                self.reply(200, b'{"result":"success","data":{}}')
        elif path == "/API/Web/Logout":
            self.reply(200, b'{"result":"success"}')
        else:
            self.reply(404, b"")


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--challenge", default="digest")
    ap.add_argument("--close", action="store_true")
    ap.add_argument("--heartbeat-404", action="store_true")
    ap.add_argument("--general-404", action="store_true")
    ap.add_argument("--no-token", action="store_true")
    ap.add_argument("--drop-event", type=int, default=0)
    ap.add_argument("--no-event-keys", type=int, default=0)
    ap.add_argument("--hold-events-after", type=int, default=0)
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    if a.cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.opts = a
    srv.log_path = a.log
    open(a.log, "w").close()
    print(srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
