#!/usr/bin/python3
"""The device HTTP API of conn_http_device.py, with six channels (cam0 to cam3 and the two
names of NAMES), plus the two record searches:
POST /API/Playback/SearchMonth/Get and POST /API/Playback/SearchRecord/Search
(JSON bodies; answers from the device's reply layouts). Every request is logged
as one JSON line to --log, as the base device does.

What a search answers is chosen by the request itself:
  month: the day of "start_date" (MM/DD/YYYY): 1 days 2 and 3 recorded,
         2 arrays of different lengths, 3 400 "no_permission", 4 no answer for
         --stall seconds, 5 status 500, 6 400 with another error code, 7 a body
         that is no JSON
  day:   "record_type": 0 two recordings (the first with "dst_flag" true), 90 400
         "no_permission", 91 no answer for --stall seconds, 92 a body that is no
         JSON, 93 only empty record lists, 94 no "data"
"""
import json
import threading
import time

import conn_http_device as base

MONTH = "/API/Playback/SearchMonth/Get"
DAY = "/API/Playback/SearchRecord/Search"
CHANNELS = "/API/Login/ChannelInfo/Get"
# Channels 4 and 5 after cam0 to cam3: names a JSON writer must escape, and one far
# longer than twelve characters (with it a month body passes 255 bytes).
NAMES = ['Gate "North" \\ back', "Lobby camera with a long name, " + "long " * 40 + "end"]


class Handler(base.Handler):
    def do_POST(self):
        if self.path == CHANNELS and self.headers.get("Cookie") == base.COOKIE:
            n = int(self.headers.get("Content-Length") or 0)
            if n:
                self.rfile.read(n)
            items = [{"channel": "cam%d" % i} for i in range(4)] + [{"channel": x} for x in NAMES]
            self.reply(200, json.dumps({"result": "success", "data": {"channel_param": {"items": items}}}).encode())
            return
        if self.path not in (MONTH, DAY):
            return super().do_POST()
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode(errors="replace") if n else ""
        opts = self.server.opts
        with base.LOCK, open(opts.log, "a") as f:
            f.write(json.dumps({"path": self.path, "cookie": self.headers.get("Cookie"),
                                "token": self.headers.get("X-csrftoken"), "body": body}) + "\n")
        if self.headers.get("Cookie") != base.COOKIE or self.headers.get("X-csrftoken") != base.TOKEN:
            self.reply(401, b'{"result":"no session"}')
            return
        try:
            data = json.loads(body)["data"]
        except (ValueError, KeyError, TypeError):
            self.reply(400, b'{"result":"failed","error_code":"bad_request"}')
            return
        if self.path == MONTH:
            self.month(int(data["start_date"].split("/")[1]))
        else:
            self.day(int(data["record_type"]))

    def ok(self, data):
        self.reply(200, json.dumps({"result": "success", "data": data}).encode())

    def month(self, case):
        if case == 1:
            self.ok({"is_has_rec": [False, True, True], "record_type": [0, 1, 4]})
        elif case == 2:
            self.ok({"is_has_rec": [False, True, True], "record_type": [0, 1]})
        elif case == 3:
            self.reply(400, b'{"result":"failed","error_code":"no_permission"}')
        elif case == 4:
            time.sleep(self.server.opts.stall)
            self.ok({"is_has_rec": [True], "record_type": [1]})
        elif case == 5:
            self.reply(500, b'{"result":"failed"}')
        elif case == 6:
            self.reply(400, b'{"result":"failed","error_code":"busy"}')
        else:
            self.reply(200, b'not json at all')

    def day(self, case):
        if case == 0:
            e1 = {"start_date": "12/05/2026", "start_time": "01:02:03", "end_date": "12/05/2026",
                  "end_time": "01:12:13", "record_type": 2, "size": 1234, "record_id": 77,
                  "disk_event_id": 88, "dst_flag": True}
            e2 = {"start_date": "12/05/2026", "start_time": "10:20:30", "end_date": "12/06/2026",
                  "end_time": "00:00:01", "record_type": 4, "size": 99, "record_id": 78, "disk_event_id": 89}
            self.ok({"record": [[], [e1, e2], [e1]]})
        elif case == 90:
            self.reply(400, b'{"result":"failed","error_code":"no_permission"}')
        elif case == 91:
            time.sleep(self.server.opts.stall)
            self.ok({"record": [[]]})
        elif case == 92:
            self.reply(200, b'{"data": [unclosed')
        elif case == 93:
            self.ok({"record": [[], []]})
        else:
            self.reply(200, b'{"result":"success"}')


def main():
    ap = base.argparse.ArgumentParser()
    ap.add_argument("--log", default="/dev/null")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--channels", type=int, default=4)
    ap.add_argument("--stall", type=float, default=10)
    ap.add_argument("--lifetime", type=float, default=120)
    opts = ap.parse_args()
    if not (opts.host.startswith("127.") or opts.host == "::1"):
        raise SystemExit("loopback only")
    opts.range_status, opts.range_body, opts.first_login = 200, "", False
    opts.dev_class, opts.alarms = 7, False
    srv = base.Server((opts.host, 0), Handler)
    srv.opts = opts
    print("PORT %d" % srv.server_address[1], flush=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    time.sleep(opts.lifetime)


if __name__ == "__main__":
    main()
