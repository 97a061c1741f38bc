#!/usr/bin/python3
"""A ZV device's HTTP JSON API as a whole connection logs in to it (login range,
login, device information, channel information, then event checks and heartbeats).

Prints its port on the first line (--announce: as "PORT <n>"). Every request is logged as one JSON line to --log.
  --channels N          the channel-information reply lists N items "cam<i>"
  --range-status S      the login-range request answers status S ...
  --range-body TEXT     ... with this body (defaults to a success body)
  --first-login         the login-range reply asks for the first-login setup
  --dev-class C         device-class nibble of dev_type (default 7)
  --alarms              event checks carry an "alarm_list": motion recording on cam1,
                        a system HDD alarm, and the channels online
  --cert F --key K      speak HTTPS with this certificate
"""
import argparse
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
COOKIE = "sid=42; path=/"
TOKEN = "tok-9"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode(errors="replace") if n else ""
        opts = self.server.opts
        with LOCK, open(opts.log, "a") as f:
            f.write(json.dumps({"path": self.path, "cookie": self.headers.get("Cookie"),
                                "token": self.headers.get("X-csrftoken"), "body": body}) + "\n")
        p = self.path
        if p == "/API/Login/Range":
            if opts.range_status != 200 or opts.range_body:
                self.reply(opts.range_status, opts.range_body.encode())
                return
            data = {"http_api_version": "1.0", "password_enc": False}
            if opts.first_login:
                data["first_login_flag"] = True
            self.reply(200, json.dumps({"result": "success", "data": data}).encode())
        elif p == "/API/Web/Login":
            self.reply(200, b'{"result":"success"}', [("Set-Cookie", COOKIE), ("X-csrftoken", TOKEN)])
        elif self.headers.get("Cookie") != COOKIE or self.headers.get("X-csrftoken") != TOKEN:
            self.reply(401, b'{"result":"no session"}')
        elif p == "/API/Login/DeviceInfo/Get":
            data = {"channel_num": opts.channels, "analog_channel_num": 1, "sys_channel_num": opts.channels,
                    "dev_type": opts.dev_class << 40 | 3, "talkback": "TalkHalf",
                    "support_playback_new_rec_detail": True, "mac_addr": "00:11:22:33:44:55", "enable_encryption": True}
            self.reply(200, json.dumps({"result": "success", "data": data}).encode())
        elif p == "/API/Login/ChannelInfo/Get":
            items = [{"channel": "cam%d" % i, "connect_status": "Online" if i != 1 else "Offline",
                      "ability": ["Mainstream", "Substream", "Ptz"]} for i in range(opts.channels)]
            self.reply(200, json.dumps({"result": "success", "data": {"channel_param": {"items": items}}}).encode())
        elif p in ("/API/Event/Check", "/API/switch/Event/Check"):
            time.sleep(0.2)
            data = {"alarm": [], "reader_id": "r1", "sequence": 1, "lap_number": 1}
            if opts.alarms:
                data["alarm_list"] = [{
                    "system_alarm": [{"hdd": {"hdd_alarm_type": "NoDisk"}}],
                    "channel_alarm": [
                        {"channel": "cam1", "record_flag": {"m": "R", "r": "1"},
                         "camera_connect_status": {"connect_status": "Online"}},
                        {"channel": "nobody", "record_flag": {"i": "1"}}]}]
            self.reply(200, json.dumps({"result": "success", "data": data}).encode())
        elif p == "/API/Login/Heartbeat":
            self.reply(200, b'{"result":"success"}')
        else:
            self.reply(404, b"")


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", default="/dev/null")
    ap.add_argument("--announce", action="store_true", help='first line "PORT <n>" instead of "<n>"')
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--channels", type=int, default=4)
    ap.add_argument("--range-status", type=int, default=200)
    ap.add_argument("--range-body", default="")
    ap.add_argument("--first-login", action="store_true")
    ap.add_argument("--lifetime", type=float, default=120)
    ap.add_argument("--dev-class", type=int, default=7)
    ap.add_argument("--alarms", action="store_true")
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    opts = ap.parse_args()
    srv = Server((opts.host, 0), Handler)
    if opts.cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(opts.cert, opts.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.opts = opts
    print(("PORT %d" if opts.announce else "%d") % srv.server_address[1], flush=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    time.sleep(opts.lifetime)


if __name__ == "__main__":
    main()
