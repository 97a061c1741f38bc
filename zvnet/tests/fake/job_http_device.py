#!/usr/bin/python3
"""The device HTTP API of conn_http_device.py plus the screenshot and the smart alarm
poll: POST /API/screenshots/Get and POST /API/AI/processAlarm/Get. Both want the
session cookie and CSRF token (401 otherwise). Every request is logged as one JSON
line to --log, with the time it came.

Screenshot, by the "channel" text of the request:
  CH1 the --jpeg picture in Base64, IP_CH1 and CH2 the --png picture, CH3 an empty
  "img_data", CH4 a body that is no JSON, CH5 no "img_data", CH6 status 500, CH7 the
  JPEG without its "=" padding, CH8 no answer for --stall seconds
Alarm poll: the answers of the --alarm-script file (a JSON list) in turn, each one of
  {"data": <value>}       status 200 with that "data"
  {"nodata": true}        status 200 without "data"
  {"garbage": true}       status 200 with a body that is no JSON
  {"status": <code>}      that status
  {"hold": <seconds>}     the answer held that long, then an empty "data" array
after the script, every poll is held for --stall seconds (then an empty "data" array).
"""
import base64
import json
import threading
import time

import conn_http_device as base

SCREENSHOT = "/API/screenshots/Get"
ALARM = "/API/AI/processAlarm/Get"


class Handler(base.Handler):
    def do_POST(self):
        if self.path not in (SCREENSHOT, ALARM):
            return super().do_POST()
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode(errors="replace") if n else ""
        opts = self.server.opts
        with base.LOCK, open(opts.log, "a") as f:
            f.write(json.dumps({"path": self.path, "cookie": self.headers.get("Cookie"),
                                "token": self.headers.get("X-csrftoken"), "body": body,
                                "t": time.time()}) + "\n")
        if self.headers.get("Cookie") != base.COOKIE or self.headers.get("X-csrftoken") != base.TOKEN:
            self.reply(401, b'{"result":"no session"}')
            return
        if self.path == SCREENSHOT:
            self.screenshot(body)
        else:
            self.alarm()

    def ok(self, data):
        self.reply(200, json.dumps({"result": "success", "data": data}).encode())

    def screenshot(self, body):
        opts = self.server.opts
        try:
            channel = json.loads(body)["data"]["channel"]
        except (ValueError, KeyError, TypeError):
            self.reply(400, b'{"result":"failed"}')
            return
        jpeg = base64.b64encode(open(opts.jpeg, "rb").read()).decode()
        png = base64.b64encode(open(opts.png, "rb").read()).decode()
        if channel == "CH1":
            self.ok({"img_data": jpeg})
        elif channel in ("IP_CH1", "CH2"):
            self.ok({"img_data": png})
        elif channel == "CH3":
            self.ok({"img_data": ""})
        elif channel == "CH4":
            self.reply(200, b"<html>no json</html>")
        elif channel == "CH5":
            self.ok({"picture": jpeg})
        elif channel == "CH6":
            self.reply(500, b'{"result":"failed"}')
        elif channel == "CH7":
            self.ok({"img_data": jpeg.rstrip("=")})
        elif channel == "CH8":
            time.sleep(opts.stall)
            self.ok({"img_data": jpeg})
        else:
            self.ok({"img_data": jpeg})

    def alarm(self):
        opts = self.server.opts
        with base.LOCK:
            step = opts.script.pop(0) if opts.script else {"hold": opts.stall}
        if "data" in step:
            self.ok(step["data"])
        elif step.get("nodata"):
            self.reply(200, b'{"result":"success"}')
        elif step.get("garbage"):
            self.reply(200, b"\x00\x01 not json {")
        elif "status" in step:
            self.reply(step["status"], b'{"result":"failed"}')
        else:
            time.sleep(step["hold"])
            self.ok([])


def main():
    ap = base.argparse.ArgumentParser()
    ap.add_argument("--log", default="/dev/null")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--channels", type=int, default=4)
    ap.add_argument("--jpeg", required=True)
    ap.add_argument("--png", required=True)
    ap.add_argument("--alarm-script", default="")
    ap.add_argument("--stall", type=float, default=10)
    ap.add_argument("--lifetime", type=float, default=120)
    ap.add_argument("--announce", action="store_true", help='first line "PORT <n>" instead of "<n>"')
    opts = ap.parse_args()
    if not (opts.host.startswith("127.") or opts.host == "::1"):
        raise SystemExit("loopback only")
    opts.range_status, opts.range_body, opts.first_login = 200, "", False
    opts.dev_class, opts.alarms = 7, False  # the device information of conn_http_device.py's defaults
    opts.script = json.load(open(opts.alarm_script)) if opts.alarm_script else []
    srv = base.Server((opts.host, 0), Handler)
    srv.opts = opts
    print(("PORT %d" if opts.announce else "%d") % srv.server_address[1], flush=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    time.sleep(opts.lifetime)


if __name__ == "__main__":
    main()
